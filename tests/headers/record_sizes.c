/* All public headers together, as strict C99, with the sizes of the records that cross process
 * boundaries or that callers lay out themselves. C99 has no static_assert: a negative array size
 * makes the check fail at compile time. */
#include <courier.h>
#include <creditgate.h>
#include <fieldmap.h>
#include <mqi.h>
#include <quotefeed.h>
#include <stddef.h>

#define STATIC_ASSERT(cond, name) typedef char static_assert_##name[(cond) ? 1 : -1]

STATIC_ASSERT(sizeof(vxHeader) == 86, vxHeader_is_86_bytes);
STATIC_ASSERT(sizeof(vxHeader) == VX_HEADER_SIZE, vxHeader_size_macro);
STATIC_ASSERT(offsetof(vxHeader, vxInterface) == 6, interface_offset);
STATIC_ASSERT(offsetof(vxHeader, vxInterVers) == 22, interface_version_offset);
STATIC_ASSERT(offsetof(vxHeader, vxMsgFormat) == 28, format_offset);
STATIC_ASSERT(offsetof(vxHeader, vxMsgFrmtVersion) == 39, format_version_offset);
STATIC_ASSERT(offsetof(vxHeader, vxInterMsgKey) == 45, key_offset);
STATIC_ASSERT(sizeof(MQLONG) == 4, mqlong_is_32_bits);
STATIC_ASSERT(sizeof(MQOD) == 168, mqod_version_1_size);
STATIC_ASSERT(sizeof(MQMD) == 324, mqmd_version_1_size);
STATIC_ASSERT(offsetof(MQMD, MsgId) == 48, mqmd_msgid_offset);
STATIC_ASSERT(offsetof(MQMD, ReplyToQ) == 100, mqmd_replytoq_offset);
STATIC_ASSERT(sizeof(MQPMO) == 128, mqpmo_version_1_size);
STATIC_ASSERT(sizeof(MQGMO) == 72, mqgmo_version_1_size);
STATIC_ASSERT(sizeof(MQDLH) == 172, mqdlh_version_1_size);
STATIC_ASSERT(offsetof(MQDLH, Encoding) == 108, mqdlh_encoding_offset);
