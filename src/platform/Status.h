#pragma once

#include <string>
#include <utility>

namespace platform {

// The outcome of an operation that can fail. A failure carries the text meant for the
// user: it names the file concerned and the cause.
class Status {
public:
    static Status Ok() { return Status(); }
    static Status Fail(std::string message)
    {
        Status s;
        s.ok_ = false;
        s.message_ = std::move(message);
        return s;
    }

    bool IsOk() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& Message() const { return message_; }

private:
    bool ok_ = true;
    std::string message_;
};

// `path` in double quotes, as messages name files.
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A failure in the shape the messages take: "Can't WHAT \"PATH\": CAUSE".
inline Status Cannot(const std::string& what, const std::string& path, const std::string& cause)
{
    return Status::Fail("Can't " + what + " " + Quoted(path) + ": " + cause);
}

} // namespace platform
