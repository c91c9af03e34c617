#pragma once

#include "formula/ProductFunctionSupport.h"

// The product's conditional and text functions. Positions and lengths count UTF-16 code
// units; SUBSTR, LEFT and RIGHT take a character whose two units a cut would separate (an
// emoji) whole. A first argument that is not a text gives empty unless said otherwise.
namespace formula {

// (value; if empty; otherwise): empty and the empty text count as empty, any number does not.
// Only the chosen branch is evaluated.
QV_PRODUCT_FUNCTION(IfEmpty, 3)
// (value; if not empty; otherwise): the reverse of IFEMPTY.
QV_PRODUCT_FUNCTION(IfNotEmpty, 3)
// (text; prefix; then; else): texts only (else empty); case counts; an empty prefix never
// matches.
QV_PRODUCT_FUNCTION(IfPrefix, 4)
// (a; b; then; else): texts only (else empty), equal character for character.
QV_PRODUCT_FUNCTION(IfEqual, 4)
// Every argument's text form in order, empty as "(null)".
QV_PRODUCT_FUNCTION(Concat, -1)
// (value; pattern): the number written with the UTS #35 number pattern in the current locale.
// A text value has "\," made "," and is read with that pattern first. Empty when the value is
// empty or unreadable, or the pattern is no text or not valid. The pattern stays with this
// call: later conversions keep the locale's own style.
QV_PRODUCT_FUNCTION(Format, 2)
// (text; start from 0; length): numbers only for start and length; the length is cut at the
// end of the text; empty when the start lies outside the text or the length is below 1.
QV_PRODUCT_FUNCTION(Substr, 3)
// The length of a text; 0 for anything else.
QV_PRODUCT_FUNCTION(Length, 1)
// (text; search): the position from 1 of the first match ignoring case; empty when absent.
// A number as the search raises a ParserException.
QV_PRODUCT_FUNCTION(Pos, 2)
// (text; n): the last / first n characters, the whole text when n reaches its length; empty
// when n is below 1.
QV_PRODUCT_FUNCTION(Right, 2)
QV_PRODUCT_FUNCTION(Left, 2)
// A text with "\," made "," read whole in the current locale's decimal style; empty when it
// cannot be read. A number argument raises a ParserException.
QV_PRODUCT_FUNCTION(Str2Num, 1)

} // namespace formula
