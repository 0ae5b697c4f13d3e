// A controller named on the command line: the value's parsing.
#include "link/controller_address.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

TEST(ControllerAddress, TakesAnAddressOrANameWithOrWithoutAPortAndNamesABadValue) {
    const std::string builtIn = std::to_string(BuiltInControllerPort);
    const struct Case {
        std::string value;
        std::string ip;   // empty: refused
        std::string port; // or what the refusal says
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", builtIn},
        {"127.0.0.1:9000", "127.0.0.1", "9000"},
        {"localhost", "127.0.0.1", builtIn},
        {"localhost:65535", "127.0.0.1", "65535"},
        {"", "", "no host"},
        {":9000", "", "no host"},
        {"127.0.0.1:", "", "the port must be a number 1..65535"},
        {"127.0.0.1:0", "", "the port must be a number 1..65535"},
        {"127.0.0.1:65536", "", "the port must be a number 1..65535"},
        {"127.0.0.1:-1", "", "the port must be a number 1..65535"},
        {"localhost:http", "", "the port must be a number 1..65535"},
        {"127.0.0.1:80:81", "", "the port must be a number 1..65535"},
        // An empty label cannot go into a query: the resolver refuses it without asking the network.
        {"local..host:9000", "", "local..host does not resolve to an IPv4 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            const ControllerAddress got = ParseControllerAddress(c.value);
            EXPECT_EQ(got.IP, c.ip);
            EXPECT_EQ(got.Port, c.port);
            EXPECT_EQ(got.Text(), c.ip + ":" + c.port);
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_EQ(c.ip, "") << message;
            EXPECT_TRUE(message.starts_with("\"" + c.value + "\": ")) << message;
            EXPECT_NE(message.find(c.port), std::string::npos) << message;
        }
    }
}

} // namespace
