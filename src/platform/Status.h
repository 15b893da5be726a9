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
    static Status Fail(std::string Text) { return Status(Kind::Failed, std::move(Text)); }
    static Status NoAttachment(std::string Text) { return Status(Kind::NoAttachment, std::move(Text)); }

    bool IsOk() const { return kind_ == Kind::Ok; }
    explicit operator bool() const { return IsOk(); }
    bool IsNoAttachment() const { return kind_ == Kind::NoAttachment; }
    const std::string& Message() const { return message_; }

private:
    enum class Kind { Ok, Failed, NoAttachment };

    Status(Kind Outcome, std::string Text) : kind_(Outcome), message_(std::move(Text)) {}

    Kind kind_ = Kind::Ok;
    std::string message_;
};

// `Path` in double quotes, as messages name files.
inline std::string Quoted(const std::string& Path) { return "\"" + Path + "\""; }

// A failure in the shape the messages take: "Can't WHAT \"PATH\": CAUSE".
inline Status Cannot(const std::string& What, const std::string& Path, const std::string& Cause)
{
    return Status::Fail("Can't " + What + " " + Quoted(Path) + ": " + Cause);
}

} // namespace platform
