#pragma once
// Asks the user for one line of text in a modal dialog.
#include <string>

// True when the user confirmed with OK; Value then holds the entered text.
// Any other answer returns false and leaves Value unchanged.
bool AskInput(const std::string& Caption, const std::string& Prompt, std::string& Value, char PasswordChar,
              bool AllowEmpty);

// The prompt of the password question for a user: "Password for : <User>".
std::string PasswordPrompt(const std::string& User);

// The password question for a user, as the session asks it: caption "Enter password", the prompt
// above, typed text masked with '*', an empty answer not taken. True when confirmed; Typed then holds it.
bool AskPassword(const std::string& User, std::string& Typed);
