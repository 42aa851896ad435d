// compile_shader under Wine: through the d3dcompiler_47 stand-in under
// Wine 8 (which passes entry points other than the program's own to Wine's
// compiler), through Wine's own D3DCompile under Wine 10.
#include "render/win/shader_compiler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "render/picture_hlsl.h"
#include "win/render/render_test_support.h"

namespace tallowmere {
namespace {

// Checks what compile_shader gives its callers: bytecode for the entry points of the picture
// shader, and for a bad source a failed HRESULT with the compiler's text in the optional message.
// The first test leaves the message out and the second passes it, so both ways of calling are
// covered.
TEST(ShaderCompiler, CompilesTheSixEntryPoints) {
    const struct {
        const char* entry;
        const char* target;
    } entries[] = {{"vs", "vs_4_0"},      {"ps_nv12", "ps_4_0"}, {"ps_yuy2", "ps_4_0"},
                   {"ps_uyvy", "ps_4_0"}, {"ps_bgra", "ps_4_0"}, {"ps_scale", "ps_4_0"}};
    for (const auto& e : entries) {
        Microsoft::WRL::ComPtr<ID3DBlob> code;
        EXPECT_HRESULT_SUCCEEDED(compile_shader(picture_hlsl, e.entry, e.target, code)) << e.entry;
        EXPECT_TRUE(code && code->GetBufferSize() > 0) << e.entry;
    }
}

TEST(ShaderCompiler, AFailureHandsBackTheCompilersTextAndPrintsNothing) {
    HRESULT hr = S_OK;
    Microsoft::WRL::ComPtr<ID3DBlob> code;
    std::string message = "left over";
    // The compile runs inside the lambda because standard error is caught only while that runs. hr
    // starts as S_OK, so a result that was never stored would fail the check below.
    const std::string err = test::capture_stderr([&] {
        hr = compile_shader("float4 main(float4 p : SV_Position) : SV_Target { return undefined_name; }", "main",
                            "ps_4_0", code, &message);
    });
    EXPECT_FALSE(SUCCEEDED(hr));
    EXPECT_FALSE(code);
    EXPECT_NE(message.find("undefined_name"), std::string::npos) << message;
    EXPECT_NE(message.back(), '\n') << "no line end of the compiler's own";
    EXPECT_EQ(err, "") << "the render loop decides when a failure is worth a line";

    // The message still holds the error text from above, so finding it empty afterwards shows that
    // a success clears it.
    ASSERT_HRESULT_SUCCEEDED(compile_shader(picture_hlsl, "vs", "vs_4_0", code, &message));
    EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace tallowmere
