#pragma once
// Captions as written in descriptions: "&x" marks x as the access key, "&&" shows "&".

#include <string>
#include <string_view>

namespace tunelo::ui {

struct Caption {
  std::string text;       // as shown
  int access_index = -1;  // position of the access key in text, or -1
  char access_key = 0;    // lower case, or 0
};

Caption ParseCaption(std::string_view written);

// Whether a typed character selects the access key (letters regardless of case).
bool MatchesAccessKey(const Caption& caption, char typed);

// Whether two typed characters are the same key: letters regardless of case.
bool SameKey(char a, char b);

}  // namespace tunelo::ui
