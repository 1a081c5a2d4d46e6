/*
 * Strips the '&' marks from a caption, noting the first key marked, and compares keys without
 * regard to case.
 */
#include "ui/caption.h"

#include <cctype>

namespace tunelo::ui {
namespace {

char Lower(char c) {
  // The cast matters: tolower is undefined for negative values other than EOF.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

Caption ParseCaption(std::string_view written) {
  Caption caption;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '&' && i + 1 < written.size()) {
      ++i;
      // "Save &As" gives "Save As", index 5, key 'a'; later marks are only removed.
      if (written[i] != '&' && caption.access_index < 0) {
        caption.access_index = static_cast<int>(caption.text.size());
        caption.access_key = Lower(written[i]);
      }
    }
    caption.text += written[i];
  }
  return caption;
}

bool MatchesAccessKey(const Caption& caption, char typed) {
  return caption.access_key != 0 && typed != 0 && caption.access_key == Lower(typed);
}

bool SameKey(char a, char b) {
  return Lower(a) == Lower(b);
}

}  // namespace tunelo::ui
