/*
 * Takes the text one character at a time through a state machine, so a block may end inside a pair
 * or an address. feed() gathers hex digits in token_; a blank or a line end passes them to
 * end_token(), which sets the address or adds one byte to bytes_. end_line() hands those bytes to
 * the sink through give(), and finish() closes a line left open.
 */
#include "core/formats/ti_txt_reader.h"

#include "core/formats/hex_number.h"

namespace kovalde {
namespace {

// The longest token kept for a message: an address has at most eight digits.
constexpr std::size_t kMaxToken = 9;
// Bytes of a long line given at a time.
constexpr std::size_t kMaxGiven = 4096;
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

TiTxtReadError::TiTxtReadError(std::uint64_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

void TiTxtReader::refuse(const std::string& reason) const {
    throw TiTxtReadError(line_, reason);
}

// Moves bytes_address_ past what was given, so a line of 5000 bytes reaches the sink as 4096 bytes
// and then 904 at the address that follows, both under the same line number.
void TiTxtReader::give() {
    if (bytes_.empty())
        return;
    sink_.data(line_, static_cast<std::uint32_t>(bytes_address_), bytes_.data(), bytes_.size());
    bytes_address_ += bytes_.size();
    bytes_.clear();
}

void TiTxtReader::end_token() {
    if (token_.empty())
        return;
    if (state_ == State::Address) {
        if (token_.size() > 8)
            refuse("the address '@" + token_ + "' has more than eight digits");
        address_ = token_value_;
        // bytes_ is empty here, since end_line() gave the line before, so the start can move
        // without mixing two runs.
        bytes_address_ = address_;
        have_address_ = true;
    } else {
        if (token_.size() != 2)
            refuse("'" + token_ + "' is not a byte: bytes are two hex digits");
        if (!have_address_)
            refuse("bytes before the first @address line");
        // address_ has 64 bits, so it can step to 4 GiB after the byte at FFFFFFFF; only a further
        // byte is refused.
        if (address_ >= kAddressSpace)
            refuse("the bytes run past 4 GiB");
        bytes_.push_back(static_cast<std::uint8_t>(token_value_));
        ++address_;
        if (bytes_.size() == kMaxGiven)
            give();
    }
    token_.clear();
    token_value_ = 0;
}

void TiTxtReader::end_line() {
    if (state_ == State::Address && token_.empty())
        refuse("an @ line without its address");
    // A pair that touches the line end is still in token_ and must join bytes_ before they are
    // given. line_ moves last, so errors and the sink get this line's number.
    end_token();
    give();
    if (state_ == State::End)
        state_ = State::AfterEnd;
    else if (state_ != State::AfterEnd)
        state_ = State::LineStart;
    ++line_;
}

void TiTxtReader::feed(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (state_ == State::AfterEnd) {
            if (!blank(c) && c != '\n')
                text_after_end_ = true;
            continue;
        }
        if (c == '\n') {
            end_line();
            continue;
        }
        if (blank(c)) {
            // Blanks between the @ and its digits change nothing; one after the digits ends the
            // address, and the CR of a CR LF counts as one.
            if (state_ == State::Address && !token_.empty()) {
                end_token();
                state_ = State::AddressEnd;
            } else if (state_ == State::Bytes) {
                end_token();
            }
            continue;
        }
        switch (state_) {
            case State::LineStart:
                if (c == '@') {
                    state_ = State::Address;
                    continue;
                }
                if (c == 'q' || c == 'Q') {
                    state_ = State::End;
                    ended_ = true;
                    continue;
                }
                // Unlike @ and q, this character is itself a digit of the first pair, so it goes
                // on to the check below.
                state_ = State::Bytes;
                break;
            case State::End:
                refuse("the q line holds more than q");
            case State::AddressEnd:
                refuse("text after the address");
            default:
                break;
        }
        const int value = digit_value(c);
        if (value < 0) {
            const std::string shown = c >= ' ' && c <= '~'
                                          ? std::string(1, c)
                                          : "\\x" + hex_number(static_cast<unsigned char>(c), 2);
            refuse(state_ == State::Address ? "the address holds '" + shown + "'"
                                            : "'" + shown + "' is not a hex digit");
        }
        if (token_.size() < kMaxToken)
            token_.push_back(c);
        token_value_ = token_value_ * 16 + static_cast<unsigned>(value);
        // Refusing the ninth digit at once, without waiting for a blank, bounds token_ and
        // token_value_ however long the digits run on.
        if (token_.size() >= kMaxToken)
            refuse(state_ == State::Address
                       ? "the address '@" + token_ + "' has more than eight digits"
                       : "'" + token_ + "' is not a byte: bytes are two hex digits");
    }
}

void TiTxtReader::finish() {
    if (state_ != State::LineStart && state_ != State::AfterEnd)
        end_line();
    if (!ended_)
        refuse("the text ends without its q line");
}

}  // namespace kovalde
