// The user's language for the texts the program composes. Texts are written in the sources in
// English and marked with translate(context, text); the front ends (windows and command line)
// install the translator that turns them into the user's language, Brazilian Portuguese unless
// the system asks for English. The domain stays free of any toolkit: it only marks its texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zelvo {

// Gives the text to show for `sourceText` (UTF-8) in `context`; nullptr-free, never throws.
// Returns an empty text when it has no translation.
using Translator = std::string (*)(const char* context, const char* sourceText);

// Installs the translator (nullptr: none, the English source texts are shown).
void setTranslator(Translator translator);

// `sourceText` in the user's language (UTF-8): the installed translator's text, or the source
// text itself when there is none. Context and text must be string literals, so the translation
// tools can find them.
std::string translate(const char* context, const char* sourceText);

// Marks a text to translate later, where a call to translate() cannot stand (a table of
// constants); the translation tools know it as Qt's QT_TRANSLATE_NOOP.
#define ZELVO_TRANSLATE_NOOP(context, text) text

// `text` with %1, %2, ... replaced by the arguments in order (%1 by the first). A marker whose
// number has no argument stays as it is; argument texts are not scanned again.
std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments);

}  // namespace zelvo
