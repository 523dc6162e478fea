// Exception family thrown by set-up code and caught by value as CoreExc at set-up
// boundaries; each class only tells the kind of failure, the base holds the message.
// The message is kept by the exception library's base exception, which only CoreExc.cpp
// sees: every layer includes this header, and none of them needs that library's headers.
#pragma once

#include <exception>
#include <memory>
#include <string>

class CoreExc : public std::exception
{
public:
    explicit CoreExc(const std::string& message);
    explicit CoreExc(const char* message);
    CoreExc(const CoreExc&) = default;

    const char* what() const noexcept override;

private:
    // Shared, so that copying a caught exception never allocates or throws.
    std::shared_ptr<const std::exception> m_message;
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
