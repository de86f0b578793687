#pragma once

// ICU learns its default locale from the C library's locale names the first time anything asks
// for it (line breaking does). The window system sets those names while it starts, on the UI
// thread, so a first ask on a job meanwhile read a name being freed: the UI thread asks first.

namespace draw::text {

// Makes ICU settle its default locale now; later asks on any thread read what it kept.
void settle_default_locale();

}  // namespace draw::text
