/*
 * Turns the text of a server log into name and value pairs for one connection and looks values up
 * in them. ReceivedMessages filters and splits the lines, passing both halves of a word through
 * Unescape; ValueOf and NamesOf then read its result without changing it.
 */
#include "serverlog.h"

#include <sstream>

namespace testserver
{

namespace
{

std::string Unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // An escape needs two characters after the sign: "%41" becomes "A", while "a%4" is kept as
        // it stands.
        if (text[i] == '%' && i + 2 < text.size())
        {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else
        {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::vector<LoggedMessage> ReceivedMessages(const std::string &log, int connection)
{
    std::vector<LoggedMessage> messages;
    // Appended, not "c" + ...: g++ 12 at -O3 warns (-Wrestrict) about its
    // own inlined copy in the operator+ form, which stops a release build.
    std::string prefix = "c";
    prefix += std::to_string(connection);
    // The text after the number keeps connection 1 from matching "c12 recv ".
    prefix += " recv ";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind(prefix, 0) != 0) continue;
        LoggedMessage message;
        std::istringstream words(line.substr(prefix.size()));
        for (std::string word; words >> word;)
        {
            // The split comes before unescaping, so an escaped "=" (%3D) stays inside its name or
            // value.
            const size_t eq = word.find('=');
            message.emplace_back(Unescape(word.substr(0, eq)),
                                 eq == std::string::npos ? "" : Unescape(word.substr(eq + 1)));
        }
        messages.push_back(message);
    }
    return messages;
}

std::string ValueOf(const LoggedMessage &message, const std::string &name)
{
    for (const auto &[key, value] : message)
        if (key == name) return value;
    return "<absent>";
}

std::vector<std::string> NamesOf(const LoggedMessage &message)
{
    std::vector<std::string> names;
    for (const auto &pair : message)
        names.push_back(pair.first);
    return names;
}

} // namespace testserver
