/* Why the current exported call failed: the library's reason (LastErrorCOM) and the system's error
 * code (LastSystemErrorCOM). The dispatcher starts a record per call; the backends fill it in. */
#ifndef COMFRAME_FAILURE_H
#define COMFRAME_FAILURE_H

/* Starts a new record: no reason, no system error. */
void comframe_new_record(void);
/* Records why the current call failed (a COMFRAME_ERROR_ value) for LastErrorCOM; answers 0, so a
 * backend can write `return comframe_fail(COMFRAME_ERROR_TIMED_OUT);`. */
int comframe_fail(int reason);
/* Keeps the system's error code (errno, GetLastError) of the call that failed, for LastSystemErrorCOM;
 * answers 0. A backend takes the code at once, before any clean-up can overwrite it. */
int comframe_fail_system(int error);

#endif
