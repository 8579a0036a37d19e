#pragma once
// The controlling terminal, opened for one question: write a prompt, read one
// line, optionally without echo (restored however the question ends).
#include <optional>
#include <string>

#include "platform/vcl/Secret.h"

class TTty {
public:
    explicit TTty(const std::string& path);
    ~TTty();
    TTty(const TTty&) = delete;
    TTty& operator=(const TTty&) = delete;

    [[nodiscard]] bool IsOpen() const { return fFd >= 0; }
    void Write(const std::string& text);
    // One line without its line end; nullopt at end of input (Ctrl-D) or on an error.
    // The line is wiped from the read buffer; the Secret holds the only copy.
    [[nodiscard]] std::optional<vcl::Secret> ReadLine(bool echo);

private:
    int fFd = -1;
};
