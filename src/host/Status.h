#pragma once

#include <string>
#include <utility>

namespace host {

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

} // namespace host
