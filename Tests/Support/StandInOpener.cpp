/*
 * Writes an executable shell script that records its arguments.
 */
#include "Support/StandInOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

void writeStandInOpener(const std::string& folder, const std::string& name, int status) {
    const std::string script = folder + "/" + name, output = folder + "/opened.txt";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << output << ".part'\nmv '" << output << ".part' '" << output
            << "'\nexit " << status << "\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
}
