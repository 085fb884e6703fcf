#pragma once

namespace zo4882 {

// Character classes of the message syntax: plain ASCII, whatever the locale.
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

inline bool isLetter(char c)
{
    return isUpper(c) || (c >= 'a' && c <= 'z');
}

inline char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

} // namespace zo4882
