#pragma once

#include <string>
#include <utility>

namespace platform {

// The outcome of an operation that can fail. A failure carries the text meant for the
// user: it names the file concerned and the cause. A video without any attachment is a
// failure of its own kind, which scripts can tell apart (tarnwick-cli's exit status 3).
class [[nodiscard]] Status {
public:
    Status() = default; // Ok
    static Status Ok() { return Status(); }
    static Status Fail(std::string message) { return Status(Kind::Failed, std::move(message)); }
    static Status NoAttachment(std::string message) { return Status(Kind::NoAttachment, std::move(message)); }

    bool IsOk() const { return kind_ == Kind::Ok; }
    explicit operator bool() const { return IsOk(); }
    bool IsNoAttachment() const { return kind_ == Kind::NoAttachment; }
    const std::string& Message() const { return message_; }

private:
    enum class Kind { Ok, Failed, NoAttachment };

    Status(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_ = Kind::Ok;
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
