/*
 * Asks ICU for its default locale once and discards the answer.
 */
#include "draw/text/locale.hpp"

#include <unicode/uloc.h>

namespace draw::text {

void settle_default_locale() {
    (void)uloc_getDefault();
}

}  // namespace draw::text
