// The line of the tests that talk through the serial library: the port a test opens (with OpenCOM or
// through the line) is the one these exchanges go over.
#pragma once

#include "ComframeTransport.h"
#include "SerialLine.h"

inline SerialLine &TestLine()
{
    static ComframeTransport transport;
    static SerialLine line(transport);
    return line;
}
