// Exception family thrown by set-up code and caught by value as CoreExc at set-up
// boundaries; each class only tells the kind of failure, the base holds the message.
#pragma once

#include <Iex.h>

#include <string>

class CoreExc : public Iex::BaseExc
{
public:
    explicit CoreExc(const std::string& message) : Iex::BaseExc(message) {}
    explicit CoreExc(const char* message) : Iex::BaseExc(message ? message : "") {}
    CoreExc(const CoreExc&) = default;
};

#define CORE_DEFINE_EXCEPTION(Name)                                                                                    \
    class Name : public CoreExc                                                                                        \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit Name(const std::string& message) : CoreExc(message) {}                                                \
        explicit Name(const char* message) : CoreExc(message) {}                                                       \
        Name(const Name&) = default;                                                                                   \
    };

CORE_DEFINE_EXCEPTION(CoreFileNotFoundExc)
CORE_DEFINE_EXCEPTION(CoreDirectXExc)
CORE_DEFINE_EXCEPTION(CoreInvalidParameter)
CORE_DEFINE_EXCEPTION(CoreInputExc)
CORE_DEFINE_EXCEPTION(CoreNotSupportedExc)

#undef CORE_DEFINE_EXCEPTION

// A failed allocation; its message is empty.
class CoreOutOfMemExc : public CoreExc
{
public:
    CoreOutOfMemExc() : CoreExc("") {}
    explicit CoreOutOfMemExc(const std::string& message) : CoreExc(message) {}
    CoreOutOfMemExc(const CoreOutOfMemExc&) = default;
};
