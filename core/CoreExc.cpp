/*
 * Messages are kept in a shared exception from the exception library, and a null C string becomes
 * an empty message.
 */
#include "core/CoreExc.h"

#include <Iex.h>

CoreExc::CoreExc(const std::string& message) : m_message(std::make_shared<const Iex::BaseExc>(message)) {}

CoreExc::CoreExc(const char* message) : CoreExc(std::string(message ? message : "")) {}

const char* CoreExc::what() const noexcept
{
    return m_message->what();
}
