/*
 * Folds case by hand for ASCII letters only, whatever the C locale, so links_equal is true exactly
 * when the profile_key of both links is the same.
 */
#include "base/choices.h"

namespace tallowmere {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string profile_key(std::string_view link) {
    std::string k(link);
    for (char& c : k) c = ascii_lower(c);
    return k;
}

bool links_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace tallowmere
