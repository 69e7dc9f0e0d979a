/*
 * fieldmap: renders a named sequence of text fields as an XML message body and reads such a body
 * back field by field. Declarations are filled in with the library.
 */
#ifndef VXLINK_FIELDMAP_H
#define VXLINK_FIELDMAP_H

#if defined(__GNUC__)
#define FIELDMAP_API __attribute__((visibility("default")))
#else
#define FIELDMAP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_FIELDMAP_H */
