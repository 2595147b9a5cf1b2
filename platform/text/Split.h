#pragma once
#include <string>
#include <string_view>
#include <vector>

// Turns "a,b" into the SQL list "'a','b'": every item enclosed in `quote`,
// a quote inside an item doubled. An empty text gives an empty list.
std::string SplitStrEx(std::string_view text, char quote = '\'', char separator = ',');

// Empties `pieces`, then appends the pieces of `line` between separators in
// order; empty pieces keep their place. Walks GBK characters, so a trail
// byte equal to the separator never splits a character.
void SplitStrByChar(std::string_view line, std::vector<std::string>& pieces, char separator = '|');
// The same pieces as views into `line`, valid while its bytes are: no copy.
void SplitStrByChar(std::string_view line, std::vector<std::string_view>& pieces, char separator = '|');
// The same for a line known to hold only ASCII bytes (below 0x80), where
// every separator byte splits: no walk over characters.
void SplitAsciiByChar(std::string_view line, std::vector<std::string_view>& pieces, char separator = '|');
