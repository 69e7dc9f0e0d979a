/* A program written against the usual names of the MQI subset compiles with ours, with the values
 * that subset gives them: the NONE and NO_WAIT names are 0, so that they read as "nothing asked". */
#include <mqi.h>

#define STATIC_ASSERT(cond, name) typedef char static_assert_##name[(cond) ? 1 : -1]

STATIC_ASSERT(MQGMO_NO_WAIT == 0 && MQGMO_NONE == 0, get_nothing_asked_is_0);
STATIC_ASSERT(MQPMO_NONE == 0 && MQCO_NONE == 0 && MQOO_BIND_AS_Q_DEF == 0, put_close_open_defaults_are_0);
STATIC_ASSERT(MQGMO_CONVERT == 0x4000 && MQPMO_NO_CONTEXT == 0x4000 && MQPMO_DEFAULT_CONTEXT == 0x0020,
              accepted_options_keep_their_values);

/* Options as such a program spells them. */
MQLONG get_options(void) { return MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT | MQGMO_CONVERT | MQGMO_FAIL_IF_QUIESCING; }
MQLONG put_options(void) { return MQPMO_NO_SYNCPOINT | MQPMO_NO_CONTEXT | MQPMO_DEFAULT_CONTEXT | MQPMO_NONE; }
MQLONG open_options(void) { return MQOO_OUTPUT | MQOO_BIND_AS_Q_DEF | MQOO_FAIL_IF_QUIESCING; }
