/* The two conversions zbar's QR text extraction needs, in place of a system iconv (MinGW has
   none, and one behaviour everywhere is easier to trust): UTF-8 passes through after a validity
   check, ISO-8859-1 becomes UTF-8, and every other character set cannot be opened, so a code in
   one of them is dropped rather than turned into garbage. The program asks zbar for raw bytes
   and checks their UTF-8 itself; this only serves codes that name their character set (ECI). */
#ifndef VELQUIN_ZBAR_ICONV_H
#define VELQUIN_ZBAR_ICONV_H

#include <errno.h>
#include <stddef.h>
#include <string.h>

/* Distinct names, so the native build never mixes these up with the C library's iconv. */
#define iconv_t velquin_iconv_t
#define iconv_open velquin_iconv_open
#define iconv velquin_iconv
#define iconv_close velquin_iconv_close

typedef void *velquin_iconv_t;

enum { velquin_iconv_utf8 = 1, velquin_iconv_latin1 = 2 };

static inline int velquin_iconv_is(const char *name, const char *a, const char *b) {
  return strcmp(name, a) == 0 || strcmp(name, b) == 0;
}

static inline velquin_iconv_t velquin_iconv_open(const char *to, const char *from) {
  if (!velquin_iconv_is(to, "UTF-8", "UTF8")) return (velquin_iconv_t)-1;
  if (velquin_iconv_is(from, "UTF-8", "UTF8")) return (velquin_iconv_t)velquin_iconv_utf8;
  if (velquin_iconv_is(from, "ISO8859-1", "ISO-8859-1")) return (velquin_iconv_t)velquin_iconv_latin1;
  errno = EINVAL;
  return (velquin_iconv_t)-1;
}

static inline int velquin_iconv_close(velquin_iconv_t cd) {
  (void)cd;
  return 0;
}

/* Length of the well-formed UTF-8 sequence at s (at most n bytes), 0 when there is none:
   no overlong forms, no surrogates, nothing above U+10FFFF. */
static inline size_t velquin_utf8_sequence(const unsigned char *s, size_t n) {
  size_t len, i;
  unsigned long cp;
  if (s[0] < 0x80) return 1;
  if (s[0] >= 0xC2 && s[0] <= 0xDF) len = 2, cp = s[0] & 0x1F;
  else if (s[0] >= 0xE0 && s[0] <= 0xEF) len = 3, cp = s[0] & 0x0F;
  else if (s[0] >= 0xF0 && s[0] <= 0xF4) len = 4, cp = s[0] & 0x07;
  else return 0;
  if (n < len) return 0;
  for (i = 1; i < len; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

static inline size_t velquin_iconv(velquin_iconv_t cd, char **in, size_t *inleft, char **out, size_t *outleft) {
  if (!in || !*in) return 0; /* a reset: neither conversion keeps state */
  while (*inleft > 0) {
    const unsigned char *s = (const unsigned char *)*in;
    size_t take = 1, give;
    unsigned char buf[4];
    if (cd == (velquin_iconv_t)velquin_iconv_utf8) {
      take = velquin_utf8_sequence(s, *inleft);
      if (!take) {
        errno = EILSEQ;
        return (size_t)-1;
      }
      memcpy(buf, s, take);
      give = take;
    } else if (cd == (velquin_iconv_t)velquin_iconv_latin1) {
      if (s[0] < 0x80) {
        buf[0] = s[0];
        give = 1;
      } else {
        buf[0] = (unsigned char)(0xC0 | (s[0] >> 6));
        buf[1] = (unsigned char)(0x80 | (s[0] & 0x3F));
        give = 2;
      }
    } else {
      errno = EBADF;
      return (size_t)-1;
    }
    if (*outleft < give) {
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*out, buf, give);
    *out += give;
    *outleft -= give;
    *in += take;
    *inleft -= take;
  }
  return 0;
}

#endif
