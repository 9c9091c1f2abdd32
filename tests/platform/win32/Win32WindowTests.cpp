/*
 * Exercises the Win32 platform window and its helpers without a running game: messages are posted
 * to the window's handle, and PumpMessages dispatches them into the process-wide InputState. The
 * tests then check that state's formatted key and button lists, mouse position, wheel and text.
 * Other tests cover UTF-8 to UTF-16 conversion for titles and command lines, XInput gamepad
 * loading, the scaling that maps window pixels to logical pixels, and icons. Because
 * ProcessInputState is shared between tests, tests release what they pressed and call EndFrame or
 * ClearFrameEvents so the next test starts clean.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/win32/WideText.h"
#include "platform/win32/XInputPads.h"

using namespace Quorvane;

TEST(Win32Window, ClientSizeTitleAndInputMessages) {
    auto window = CreatePlatformWindow();
    // The title is given as UTF-8 bytes and must come back from the window as the matching UTF-16
    // text.
    ASSERT_TRUE(window->Create(320, 200, "Caf\xC3\xA9 \xE2\x9C\x93"));
    const HWND hwnd = static_cast<HWND>(window->NativeHandle());
    const ClientSize size = window->GetClientSize();
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 200);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    EXPECT_GT(outer.bottom - outer.top, 200);  // frame and caption around the client area
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Caf\u00E9 \u2713");

    InputState& input = ProcessInputState();
    // Posted messages wait in the queue until PumpMessages dispatches them.
    PostMessageW(hwnd, WM_KEYDOWN, 'A', 0);
    PostMessageW(hwnd, WM_KEYDOWN, VK_SHIFT, 0);
    PostMessageW(hwnd, WM_SYSKEYDOWN, 'B', 1 << 29);  // Alt held: a system key
    // -5 cast to WORD stores 0xFFFB in the low word; expecting X to be -5 shows the coordinate is
    // read as signed.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-5), 12));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));  // no position update
    PostMessageW(hwnd, WM_MBUTTONDOWN, 0, 0);
    EXPECT_TRUE(window->PumpMessages());
    // Shift was pressed after A yet is listed first, so keys are listed by code (16, 65), not by
    // press order; B, sent as a system key, is absent.
    EXPECT_EQ(input.FormatPressedKeys(), "16,65");
    EXPECT_EQ(input.GetMouseX(), -5);
    EXPECT_EQ(input.GetMouseY(), 12);
    // Buttons 0 and 2 are left and middle, and the left button's coordinates did not move the
    // mouse from -5, 12.
    EXPECT_EQ(input.FormatPressedButtons(), "0,2");
    input.EndFrame();

    PostMessageW(hwnd, WM_KEYUP, 'A', 0);
    PostMessageW(hwnd, WM_KEYUP, VK_SHIFT, 0);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, 0);
    PostMessageW(hwnd, WM_MBUTTONUP, 0, 0);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    PostMessageW(hwnd, WM_KEYDOWN, 'C', 0);  // after the close, still dispatched in the same pump
    // PumpMessages returns false once a close is requested, and the C key posted after it was
    // still recorded as 67.
    EXPECT_FALSE(window->PumpMessages());
    EXPECT_EQ(input.FormatPressedKeys(), "67");
    EXPECT_EQ(input.FormatPressedButtons(), "");
    EXPECT_TRUE(IsWindow(hwnd)) << "a close request must not destroy the window";
    // The close request stays reported on later pumps.
    EXPECT_FALSE(window->PumpMessages());
    // No key-up for C is posted, so it is released by hand to leave the shared state empty.
    input.SetKey('C', false);
    input.EndFrame();
}

TEST(WideText, Utf8AndByteFallback) {
    EXPECT_EQ(WidenText("plain"), L"plain");
    EXPECT_EQ(WidenText("\xC3\xA9"), L"\u00E9");
    // Not UTF-8: each byte sign-extended, as before.
    EXPECT_EQ(WidenText("a\xC3"), std::wstring(L"a") + static_cast<wchar_t>(0xFFC3));
}

// QuoteCommandLine must build a line that CommandLineToArgvW splits back into the same arguments.
// The cases cover spaces, embedded quotes, backslashes at the end or before a closing quote, an
// empty argument and non-ASCII text.
TEST(WideText, QuotedArgumentsSplitBackIntact) {
    const std::vector<std::wstring> arguments{L"C:\\dotnet\\dotnet.exe", L"plain", L"with space", L"say \"hi\"",
                                              L"C:\\", L"a\\\\b", L"ends\\\\", L"", L"\u00E9t\u00E9"};
    const std::wstring line = QuoteCommandLine(arguments);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(std::wstring(split[i]), arguments[i]) << i;
    // CommandLineToArgvW allocates the array, and LocalFree releases it.
    LocalFree(split);
}

TEST(Win32Window, WheelTextFocusAndFullscreen) {
    auto window = CreatePlatformWindow();
    ASSERT_TRUE(window->Create(320, 200, "input"));
    const HWND hwnd = static_cast<HWND>(window->NativeHandle());
    InputState& input = ProcessInputState();
    // This clears wheel and text events left by earlier tests in the shared state.
    input.ClearFrameEvents();

    // The wheel delta sits in wParam's high word. 2 * WHEEL_DELTA plus -WHEEL_DELTA / 2 gives 1.5
    // notches for WheelY, and the horizontal message gives 1.0 for WheelX.
    PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(2 * WHEEL_DELTA)), 0);
    PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)), 0);
    PostMessageW(hwnd, WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA)), 0);
    PostMessageW(hwnd, WM_CHAR, L'h', 0);
    PostMessageW(hwnd, WM_CHAR, 0x00E9, 0);  // é
    // The high and low surrogates combine into one code point, which is appended as four UTF-8
    // bytes.
    PostMessageW(hwnd, WM_CHAR, 0xD83D, 0);  // U+1F600 as a surrogate pair
    PostMessageW(hwnd, WM_CHAR, 0xDE00, 0);
    PostMessageW(hwnd, WM_CHAR, L'\b', 0);   // Backspace is a key, not text
    PostMessageW(hwnd, WM_CHAR, 0xDE00, 0);  // a lone low surrogate is dropped
    PostMessageW(hwnd, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(window->PumpMessages());
    EXPECT_FLOAT_EQ(input.WheelY(), 1.5f);
    EXPECT_FLOAT_EQ(input.WheelX(), 1.0f);
    // The key down is also translated into its character, as the system does for typing.
    EXPECT_EQ(input.Text(), "h\xC3\xA9\xF0\x9F\x98\x80" "a");
    EXPECT_EQ(input.FormatPressedKeys(), "65");

    // SendMessageW dispatches at once, so focus changes need no pump.
    SendMessageW(hwnd, WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(window->IsFocused());
    EXPECT_EQ(input.FormatPressedKeys(), "") << "held keys are let go with the focus";
    SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(window->IsFocused());

    // F11 is a key until the shortcut is on.
    PostMessageW(hwnd, WM_KEYDOWN, VK_F11, 0);
    window->PumpMessages();
    // 122 is VK_F11, recorded as an ordinary key.
    EXPECT_EQ(input.FormatPressedKeys(), "122");
    EXPECT_FALSE(window->IsFullscreen());
    PostMessageW(hwnd, WM_KEYUP, VK_F11, 0);
    window->PumpMessages();
    input.EndFrame();  // the tap has been reported: the next frame starts clean

    // With the toggle on, Alt+Enter (a system key with the Alt bit 29 set) enters fullscreen at
    // the primary screen's size. F11 then leaves fullscreen and restores the 320x200 client area,
    // and neither key is recorded.
    window->SetFullscreenToggle(true);
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
    window->PumpMessages();
    EXPECT_TRUE(window->IsFullscreen());
    const ClientSize full = window->GetClientSize();
    EXPECT_EQ(full.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(full.height, GetSystemMetrics(SM_CYSCREEN));
    PostMessageW(hwnd, WM_KEYDOWN, VK_F11, 0);
    window->PumpMessages();
    EXPECT_FALSE(window->IsFullscreen());
    EXPECT_EQ(window->GetClientSize().width, 320);
    EXPECT_EQ(window->GetClientSize().height, 200);
    EXPECT_EQ(input.FormatPressedKeys(), "") << "the shortcut is not a key";

    window->SetTitle("Level \xE2\x9C\x93");
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Level \u2713");
    // This leaves no frame events behind for the following tests.
    input.ClearFrameEvents();
}

TEST(Win32Window, NoXInputOrNoPadMeansNoGamepads) {
    // A local InputState is used here, not the process-wide one.
    InputState input;
    // Pad 0 is marked connected first, so the test shows that Update clears it when no DLL loaded.
    input.Gamepad(0).connected = true;
    XInputPads absent({L"no-such-xinput.dll"});
    EXPECT_FALSE(absent.Loaded());
    absent.Update(input);
    for (std::size_t i = 0; i < kMaxGamepads; ++i) EXPECT_FALSE(input.Gamepad(i).connected);

    // Wine's XInput (or Windows' without a pad) reports every slot empty.
    testing::internal::CaptureStderr();
    XInputPads system;
    system.Update(input);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (std::size_t i = 0; i < kMaxGamepads; ++i) EXPECT_FALSE(input.Gamepad(i).connected);
}

TEST(Win32Window, ScaleModesPlaceThePictureAndMapTheMouse) {
    auto window = CreatePlatformWindow();
    ASSERT_TRUE(window->Create(320, 200, "scaled"));
    const HWND hwnd = static_cast<HWND>(window->NativeHandle());
    // Without scaling set, the target keeps the requested 320 width.
    const PresentRect plain = window->PresentTarget(320, 200);
    EXPECT_EQ(plain.width, 320);
    // A 160x200 picture fits the 320x200 client area at scale 1, so it is centred at x = (320 -
    // 160) / 2 = 80.
    window->SetScaling(ScaleMode::Letterbox, 160, 200);  // fits 1x, centred: bars left and right
    const PresentRect rect = window->PresentTarget(160, 200);
    EXPECT_EQ(rect.x, 80);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 160);
    EXPECT_EQ(rect.height, 200);
    InputState& input = ProcessInputState();
    // Window x 80 is the picture's left edge, so it maps to logical 0; window 239, 199 maps to 239
    // - 80 = 159 and 199.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(80, 0));
    window->PumpMessages();
    EXPECT_EQ(input.GetMouseX(), 0);
    EXPECT_EQ(input.GetMouseY(), 0);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(239, 199));
    window->PumpMessages();
    EXPECT_EQ(input.GetMouseX(), 159);
    EXPECT_EQ(input.GetMouseY(), 199);
    // Stretching 640x400 into a 320x200 client area doubles each axis, so window y 100 maps
    // through its centre 100.5 to logical 201.
    window->SetScaling(ScaleMode::Stretch, 640, 400);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(160, 100));
    window->PumpMessages();
    EXPECT_EQ(input.GetMouseX(), 321);  // the centre of window pixel 160 lies in logical pixel 321
    EXPECT_EQ(input.GetMouseY(), 201);
}

// The icon becomes the window's big and small icon at the sizes the system names,
// its colour kept and its shape centred in the square.
TEST(Win32Window, TheIconIsSetBigAndSmall) {
    auto window = CreatePlatformWindow();
    ASSERT_TRUE(window->Create(160, 120, "icon"));
    const HWND hwnd = static_cast<HWND>(window->NativeHandle());
    // A 64x32 picture in one opaque colour, with the value given in 0xAARRGGBB form.
    IconImage image{64, 32, std::vector<std::uint32_t>(64 * 32, 0xFF336699u)};
    ASSERT_TRUE(window->SetIcon(image));
    ASSERT_TRUE(window->SetIcon(image)) << "a second icon replaces the first";
    // Each icon kind is paired with the system metric that gives its side length.
    for (const auto& [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
        ASSERT_NE(icon, nullptr) << kind;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        const int side = GetSystemMetrics(metric);
        EXPECT_EQ(bitmap.bmWidth, side);
        EXPECT_EQ(bitmap.bmHeight, side);
        // The middle row is the icon's colour; the top row lies above the centred
        // 2:1 picture and is clear.
        BITMAPINFO request{};
        request.bmiHeader.biSize = sizeof request.bmiHeader;
        request.bmiHeader.biWidth = side;
        // A negative height requests top-down rows, so pixels[0] is the top-left pixel.
        request.bmiHeader.biHeight = -side;
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
        const HDC screen = GetDC(nullptr);
        // GetDIBits returns the number of scan lines copied, so a full copy returns side.
        ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, side, pixels.data(), &request, DIB_RGB_COLORS), side);
        ReleaseDC(nullptr, screen);
        EXPECT_EQ(pixels[static_cast<std::size_t>(side / 2) * side + side / 2], 0xFF336699u) << kind;
        // The 2:1 picture centred in a square leaves the top quarter transparent, so the top-left
        // alpha is 0.
        EXPECT_EQ(pixels[0] >> 24, 0u) << kind;
        // GetIconInfo hands back bitmaps that the caller must delete.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}
