/* Text from a peer (a request id, a field, a body) as the example programs print it: every
 * control character but the tab (C0, DEL, and the C1 controls U+0080 to U+009F, which a terminal
 * may take for commands) and every byte that is no valid UTF-8 is written as \xHH, so that such
 * text can neither forge an output line that a script reads nor drive the terminal. Printable
 * text, UTF-8 included, is written unchanged. */
#ifndef VXLINK_EXAMPLES_PRINTABLE_H
#define VXLINK_EXAMPLES_PRINTABLE_H

#include <stddef.h>
#include <stdio.h>

/* The length (1 to 4) of the valid UTF-8 sequence of a printable character at text, or 0. */
static size_t printable_sequence(const unsigned char *text) {
  const unsigned char c = text[0];
  size_t length = 0, i;
  unsigned long code;
  if (c >= 0x20 && c < 0x7f) return 1;
  if (c == '\t') return 1;
  if (c >= 0xc2 && c <= 0xdf) length = 2;
  else if (c >= 0xe0 && c <= 0xef) length = 3;
  else if (c >= 0xf0 && c <= 0xf4) length = 4;
  else return 0;
  code = c & (0x7f >> length);
  for (i = 1; i < length; ++i) {
    if ((text[i] & 0xc0) != 0x80) return 0; /* also stops at the terminator */
    code = (code << 6) | (text[i] & 0x3f);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff))) return 0;
  if (code >= 0xd800 && code <= 0xdfff) return 0;
  if (code <= 0x9f) return 0; /* a C1 control */
  return length;
}

/* Writes text into out (size bytes, at least 1), escaped and cut to fit; returns out. */
static const char *printable(const char *text, char *out, size_t size) {
  static const char hex[] = "0123456789abcdef";
  size_t n = 0;
  while (*text != '\0') {
    const size_t length = printable_sequence((const unsigned char *)text);
    if (length > 0) {
      size_t i;
      if (n + length >= size) break;
      for (i = 0; i < length; ++i) out[n++] = *text++;
    } else {
      const unsigned char c = (unsigned char)*text++;
      if (n + 4 >= size) break;
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = hex[c >> 4];
      out[n++] = hex[c & 0xf];
    }
  }
  out[n] = '\0';
  return out;
}

#endif
