#pragma once

// Lets a session go on past a test that ends its program (the watchdog ending a hung main
// thread, a crash). With QV_TEST_PROGRESS_FILE set, the program writes there, line by line and
// flushed at once, the tests it is about to run ("plan Suite.Name", after filtering and
// sharding) and each test as it starts and ends ("start …", "end …"): whatever kills the
// program, the file tells which test it was in and which never ran. With QV_TEST_ONLY_FILE
// set, the program runs exactly the tests named there, one a line, in the order the program
// lists them: tests/scripts/run-resuming.sh runs the rest of a session so.

namespace qvtest {

// Call after testing::InitGoogleTest (its filter is replaced when QV_TEST_ONLY_FILE is set).
void installSessionProgress();

} // namespace qvtest
