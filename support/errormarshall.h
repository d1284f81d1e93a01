// The marshalled forms in which errors cross the connection.  The operations
// themselves are members of Error (Marshall1, UnMarshall1, Marshall2,
// UnMarshall2, UnMarshall0); this header names the pieces of the forms.
//
// Variable form (both directions): for each message i, "code<i>" = the code
// as signed decimal text and "fmt<i>" = its format; then the error's
// argument variables except "func" and names beginning with "code" or "fmt";
// optionally "lfmt<i>", a localised format.
//
// Binary form (one variable's value; integers unsigned 32-bit, least
// significant byte first): severity (0: no error, nothing else is read),
// generic code, message count; per message its code, format length L, L
// bytes and one NUL; then to the end argument pairs of name length, name,
// value length, value.  The argument named by walkOffsetName carries the
// binding position in the last format instead of an argument.
//
// Text form: NUL-ended decimal numbers: severity (0: no error), generic
// code, count n, then per message an unused number and the message's offset
// in the pool; then the pool as its decimal length, a NUL and that many
// bytes.  At each offset the pool holds a template with "%" + letter
// placeholders, its NUL, and the values, each NUL-ended, in placeholder
// order.
//
// Received forms are checked throughout: a length, count or offset that
// does not fit the data, a missing terminator or a severity outside the
// known ones makes the error "Invalid marshalled data supplied as input."

#pragma once

namespace ErrorMarshall
{

// The binary form's argument that holds the decimal offset of the binding
// position in the last message's format.
inline constexpr const char walkOffsetName[] = "errorMarshall2WalkOffset";

} // namespace ErrorMarshall
