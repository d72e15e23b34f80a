#pragma once
// What a test leaves behind that nobody expected: an "ERROR" line in a
// recording log it did not take, a scripted answer no request asked for.
// Recording log sinks and transports report here as they end; a suite checks
// once after every test function and data row:
//     void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
// A sink or transport that outlives the test function (a member of the test
// object) must end before that check.
#include <QtTest>
#include <string>
#include <vector>

namespace vmtest {

class EndOfTest {
  public:
    static void report(const std::string& finding) { findings().push_back(finding); }

    // The findings since the last call, one a line; empty when there are none.
    static std::string take() {
        std::string all;
        for (const std::string& f : findings()) all += f + "\n";
        findings().clear();
        return all;
    }

  private:
    static std::vector<std::string>& findings() {
        static std::vector<std::string> list;
        return list;
    }
};

}  // namespace vmtest

// A test that failed already is not blamed twice for what it left behind.
#define VMTEST_NOTHING_LEFT_OVER()                                           \
    do {                                                                     \
        const std::string leftOver = vmtest::EndOfTest::take();              \
        if (!QTest::currentTestFailed())                                     \
            QVERIFY2(leftOver.empty(), ("left over:\n" + leftOver).c_str()); \
    } while (false)
