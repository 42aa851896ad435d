// The shader proof's own main. Without any Vulkan device the GPU cases
// cannot run, and a skipped case counts as passed: where the proof is meant
// to run (CI=true) that is one line and a failure before any case starts.
// Elsewhere (a developer's machine without lavapipe) the CPU reference
// cases still run, the GPU cases skip, and exit status 77 makes ctest report
// the test as skipped (SKIP_RETURN_CODE in CMakeLists.txt), not as passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"

namespace {

constexpr int kSkipped = 77;

bool in_ci() {
    const char* ci = std::getenv("CI");  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    const tallowmere::shader_test::NoDevice none = tallowmere::shader_test::no_device();
    if (none.none && in_ci()) {
        std::printf(
            "shader proof FAILED: no Vulkan device (%s), and CI=true requires one: install "
            "mesa-vulkan-drivers (tools/setup.sh) or check VK_ICD_FILENAMES\n",
            none.why.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    if (result == 0 && none.none && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
        std::printf("shader proof SKIPPED: no Vulkan device (%s); the GPU cases did not run\n", none.why.c_str());
        return kSkipped;
    }
    return result;
}
