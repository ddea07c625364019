/* The failure record of the current call, read back by LastErrorCOM and LastSystemErrorCOM. */
#include "failure.h"

#include "comframe.h"

static int last_error = COMFRAME_ERROR_NONE;
static int last_system_error; /* errno or GetLastError of the system call that failed */

void comframe_new_record(void)
{
    last_error = COMFRAME_ERROR_NONE;
    last_system_error = 0;
}

int comframe_fail(int reason)
{
    last_error = reason;
    return 0;
}

int comframe_fail_system(int error)
{
    last_system_error = error;
    return 0;
}

int COMFRAME_CALL LastErrorCOM(void)
{
    return last_error;
}

int COMFRAME_CALL LastSystemErrorCOM(void)
{
    return last_system_error;
}
