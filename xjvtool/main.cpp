/*
 * Passes the command line to ToolProcess and returns its status as exit code.
 */
#include "xjvtool/ToolProcess.h"

int main(int argc, char** argv)
{
    return xjv::ToolProcess::run(argc, argv);
}
