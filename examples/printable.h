/* Text from a peer (a request id, a field, a body) as the example programs print it: every
 * control byte but the tab is written as \xHH, so that such text can neither forge an output
 * line that a script reads nor drive the terminal. Printable text is written unchanged. */
#ifndef VXLINK_EXAMPLES_PRINTABLE_H
#define VXLINK_EXAMPLES_PRINTABLE_H

#include <stddef.h>
#include <stdio.h>

/* Writes text into out (size bytes, at least 1), escaped and cut to fit; returns out. */
static const char *printable(const char *text, char *out, size_t size) {
  static const char hex[] = "0123456789abcdef";
  size_t n = 0;
  for (; *text != '\0'; ++text) {
    const unsigned char c = (unsigned char)*text;
    const int escaped = (c < 0x20 && c != '\t') || c == 0x7f;
    if (n + (escaped ? 4 : 1) >= size) break;
    if (escaped) {
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = hex[c >> 4];
      out[n++] = hex[c & 0xf];
    } else {
      out[n++] = (char)c;
    }
  }
  out[n] = '\0';
  return out;
}

#endif
