/*
 * Implements the engine's Window on raw Win32: it registers a window class, turns keys, text,
 * mouse, wheel and focus messages into calls on a shared InputState, and copies finished frames to
 * the client area with GDI. The window procedure finds its Win32Window through the pointer passed
 * at creation and kept in the window's user data. Create must therefore run before PumpMessages,
 * which drains the queue and then polls either XInput pads or scripted ones. The scale mode and
 * logical size from SetScaling decide both where PresentTarget puts a frame and how mouse
 * positions are mapped to logical pixels. Closing only raises a flag that PumpMessages reports.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/Log.h"
#include "platform/InputState.h"
#include "platform/VirtualGamepads.h"
#include "platform/Window.h"
#include "platform/win32/WideText.h"
#include "platform/win32/XInputPads.h"

namespace Quorvane {
namespace {

// Shared by every window this code creates; Create registers it each time and lets a second
// registration fail quietly.
constexpr wchar_t kClassName[] = L"QuorvaneWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;  // 0x00CF0000

class Win32Window final : public Window {
public:
    // Only a reference is kept, so the InputState must outlive the window.
    explicit Win32Window(InputState& input) : inputState(input) {}
    ~Win32Window() override {
        // DestroyWindow sends WM_DESTROY, which only sets closeRequested on an object that is
        // going away.
        if (hwnd != nullptr) DestroyWindow(hwnd);
        for (HICON icon : icons) {
            if (icon != nullptr) DestroyIcon(icon);
        }
    }

    bool Create(std::int32_t requestedWidth, std::int32_t requestedHeight, const std::string& title) override {
        // The requested size is the client area; the outer size is worked out below.
        width = requestedWidth;
        height = requestedHeight;
        // Test-only: scripted pads in place of XInput's (README, "Testing gamepads").
        if (const char* script = std::getenv(kVirtualGamepadsVariable); script != nullptr) virtualPads.emplace(script);
        const HINSTANCE instance = GetModuleHandleW(nullptr);

        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = 0;  // no CS_DBLCLKS: a double click stays two ordinary clicks
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = nullptr;  // the renderer's present is the only painting
        wc.lpszClassName = kClassName;
        RegisterClassExW(&wc);  // an existing registration of the same class serves as well

        // AdjustWindowRect grows this client rectangle by the frame and caption of kStyle, so the
        // client area ends up exactly width by height.
        RECT rect{0, 0, width, height};
        AdjustWindowRect(&rect, kStyle, FALSE);
        const std::wstring wideTitle = WidenText(title);
        // Passing this as the creation parameter lets WindowProc bind the HWND to this object at
        // WM_NCCREATE, before any later message arrives.
        hwnd = CreateWindowExW(0, kClassName, wideTitle.c_str(), kStyle | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, this);
        if (hwnd == nullptr) {
            LogError("Failed to create Win32 window.");
            return false;
        }
        return true;
    }

    // Never blocks: it handles whatever is queued, samples the pads once, and returns false once a
    // close was asked for.
    bool PumpMessages() override {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (virtualPads) {
            // framesPumped counts calls to this method, so the script sees 1 on the first pump.
            virtualPads->Update(++framesPumped, inputState);
        } else {
            pads.Update(inputState);
        }
        return !closeRequested;
    }

    void SetTitle(const std::string& utf8) override {
        if (hwnd != nullptr) SetWindowTextW(hwnd, WidenText(utf8).c_str());
    }

    // The title bar and Alt+Tab show the two sizes the system names, each made
    // from the image averaged down to it.
    bool SetIcon(const IconImage& image) override {
        if (hwnd == nullptr) return false;
        const HICON big = MakeIcon(image, GetSystemMetrics(SM_CXICON));
        const HICON small = MakeIcon(image, GetSystemMetrics(SM_CXSMICON));
        // Both sizes are needed; if either fails, neither is kept and the icons already set stay
        // in place.
        if (big == nullptr || small == nullptr) {
            if (big != nullptr) DestroyIcon(big);
            if (small != nullptr) DestroyIcon(small);
            return false;
        }
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        // The window no longer uses the icons it had; they are ours to free.
        for (HICON old : icons) {
            if (old != nullptr) DestroyIcon(old);
        }
        icons[0] = big;
        icons[1] = small;
        return true;
    }

    // Desktop fullscreen: a borderless window over the whole monitor, at its resolution.
    void SetFullscreen(bool on) override {
        // A repeated request changes nothing, so the saved windowed style and placement are only
        // taken on a real switch into fullscreen.
        if (hwnd == nullptr || on == fullscreen) return;
        if (on) {
            windowedStyle = GetWindowLongW(hwnd, GWL_STYLE);
            windowedPlacement.length = sizeof windowedPlacement;
            GetWindowPlacement(hwnd, &windowedPlacement);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            // If the monitor cannot be queried, the style is left alone and fullscreen stays
            // false.
            if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
            // The caption and frame bits are dropped and WS_POPUP is added; any other style bits
            // are kept for the way back.
            SetWindowLongW(hwnd, GWL_STYLE, (windowedStyle & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
            const RECT& area = monitor.rcMonitor;
            SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        } else {
            // Puts back the style and placement saved on the way in; SWP_FRAMECHANGED below makes
            // the restored frame take effect.
            SetWindowLongW(hwnd, GWL_STYLE, windowedStyle);
            SetWindowPlacement(hwnd, &windowedPlacement);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        }
        fullscreen = on;
    }
    bool IsFullscreen() const override { return fullscreen; }

    void SetCursorVisible(bool visible) override {
        cursorVisible = visible;
        POINT point{};
        RECT client{};
        // Takes effect at once when the cursor is over us; WM_SETCURSOR keeps it so.
        if (hwnd != nullptr && GetCursorPos(&point) && ScreenToClient(hwnd, &point) && GetClientRect(hwnd, &client) &&
            PtInRect(&client, point)) {
            // A null cursor hides it; WM_SETCURSOR below keeps it hidden while it stays over the
            // client area.
            SetCursor(visible ? LoadCursorW(nullptr, IDC_ARROW) : nullptr);
        }
    }

    void SetResizable(bool resizable) override {
        if (hwnd == nullptr) return;
        const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        // Without the thick frame the edges cannot be dragged, and without the maximize box the
        // window cannot be maximized.
        const LONG frame = WS_THICKFRAME | WS_MAXIMIZEBOX;
        SetWindowLongW(hwnd, GWL_STYLE, resizable ? (style | frame) : (style & ~frame));
        // Style changes to the frame only show once SWP_FRAMECHANGED makes the window recompute
        // its non-client area.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }

    void SetScaling(ScaleMode mode, std::int32_t logicalWidth, std::int32_t logicalHeight) override {
        scaleMode = mode;
        // A zero or negative logical size is clamped to 1 by 1.
        logical = {std::max(logicalWidth, 1), std::max(logicalHeight, 1)};
    }
    PresentRect PresentTarget(std::int32_t frameWidth, std::int32_t frameHeight) const override {
        // A frame of the logical size is scaled; the runtime's own screens come
        // at the window's size and are shown as they are.
        if (scaleMode == ScaleMode::None || frameWidth != logical.width || frameHeight != logical.height) {
            // For example, with a logical size of 320 by 180, a 640 by 480 frame is placed at the
            // origin at its own size.
            return {0, 0, frameWidth, frameHeight};
        }
        const ClientSize client = GetClientSize();
        // Otherwise the rectangle depends on the mode, the logical size and the current client
        // size.
        return ComputePresentRect(scaleMode, logical.width, logical.height, client.width, client.height);
    }

    void SetFullscreenToggle(bool enabled) override { fullscreenToggle = enabled; }
    bool IsFocused() const override { return focused; }

    ClientSize GetClientSize() const override {
        RECT rect{};
        // Without a window the rectangle stays zero, so the size is 0 by 0.
        if (hwnd != nullptr) GetClientRect(hwnd, &rect);
        return {rect.right - rect.left, rect.bottom - rect.top};
    }

    void Present(const PixelView& frame) override {
        if (hwnd == nullptr || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        // Rows are stride pixels apart in memory while only frame.width of each is drawn: with
        // width 300 and stride 320, each source row starts 320 pixels after the last.
        info.bmiHeader.biWidth = frame.stride;
        info.bmiHeader.biHeight = -frame.height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const HDC dc = GetDC(hwnd);
        // Copies the frame to the top-left of the client area one pixel to one pixel, with no
        // scaling.
        SetDIBitsToDevice(dc, 0, 0, frame.width, frame.height, 0, 0, 0, frame.height, frame.pixels, &info, DIB_RGB_COLORS);
        ReleaseDC(hwnd, dc);
    }

    void* NativeHandle() const override { return hwnd; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        Win32Window* window = nullptr;
        // WM_NCCREATE is the first message that carries the creation parameter; storing it in the
        // user data makes it available to every later message.
        if (message == WM_NCCREATE) {
            window = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        } else {
            // Before WM_NCCREATE the user data is still zero, so window is null here.
            window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        // Messages before WM_NCCREATE carry no input; they get a record nobody reads.
        static InputState unattached;
        InputState& input = window != nullptr ? window->inputState : unattached;
        switch (message) {
            case WM_CLOSE:
            case WM_DESTROY:
                // The close box only ends the main loop; the window is destroyed with the Application.
                if (window != nullptr) window->closeRequested = true;
                // Returning 0 from WM_CLOSE keeps DefWindowProcW from destroying the window.
                return 0;
            case WM_KEYDOWN:
                if (window != nullptr && window->fullscreenToggle && wParam == VK_F11) {
                    // Bit 30 holds the key's previous state; it is set on auto-repeat, so holding
                    // F11 toggles only once.
                    if ((lParam & (1 << 30)) == 0) window->SetFullscreen(!window->fullscreen);  // not on repeats
                    return 0;
                }
                input.SetKey(static_cast<std::uint32_t>(wParam), true);
                return 0;
            case WM_KEYUP:
                // The F11 key-up is swallowed as well, so InputState never sees a release without
                // its press.
                if (window != nullptr && window->fullscreenToggle && wParam == VK_F11) return 0;
                input.SetKey(static_cast<std::uint32_t>(wParam), false);
                return 0;
            case WM_SYSKEYDOWN:
                // Alt+Enter; anything else with Alt stays the system's.
                if (window != nullptr && window->fullscreenToggle && wParam == VK_RETURN && (lParam & (1 << 29)) != 0) {
                    if ((lParam & (1 << 30)) == 0) window->SetFullscreen(!window->fullscreen);
                    return 0;
                }
                return DefWindowProcW(hwnd, message, wParam, lParam);
            case WM_SYSCHAR:
                // Without this the system beeps at the Alt+Enter it does not know.
                if (window != nullptr && window->fullscreenToggle && wParam == L'\r') return 0;
                return DefWindowProcW(hwnd, message, wParam, lParam);
            case WM_CHAR:
                if (window != nullptr) window->AddCharacter(static_cast<wchar_t>(wParam), input);
                return 0;
            case WM_MOUSEWHEEL:
                // Deltas come in multiples of WHEEL_DELTA (120): one notch up gives 1.0, two
                // notches down give -2.0.
                input.AddWheel(0.0f, GET_WHEEL_DELTA_WPARAM(wParam) / static_cast<float>(WHEEL_DELTA));
                return 0;
            case WM_MOUSEHWHEEL:
                input.AddWheel(GET_WHEEL_DELTA_WPARAM(wParam) / static_cast<float>(WHEEL_DELTA), 0.0f);
                return 0;
            case WM_SETFOCUS:
                if (window != nullptr) window->focused = true;
                input.SetFocused(true);
                return 0;
            case WM_KILLFOCUS:
                // Key-ups that happen elsewhere never reach us: let go of everything now.
                if (window != nullptr) window->focused = false;
                input.SetFocused(false);
                input.ReleaseAll();
                return 0;
            case WM_SETCURSOR:
                // Only over the client area; over the caption or borders the default cursor still
                // shows.
                if (window != nullptr && !window->cursorVisible && LOWORD(lParam) == HTCLIENT) {
                    SetCursor(nullptr);
                    return TRUE;
                }
                return DefWindowProcW(hwnd, message, wParam, lParam);
            case WM_MOUSEMOVE: {
                // The cast through int16 sign-extends the coordinates, so positions left of or
                // above the client area come out negative: 0xFFFF becomes -1.
                std::int32_t x = static_cast<std::int16_t>(LOWORD(lParam));
                std::int32_t y = static_cast<std::int16_t>(HIWORD(lParam));
                // Under a scale mode the game sees logical pixels.
                if (window != nullptr && window->scaleMode != ScaleMode::None) {
                    const ClientSize client = window->GetClientSize();
                    const PresentRect rect = ComputePresentRect(window->scaleMode, window->logical.width,
                                                                window->logical.height, client.width, client.height);
                    // Converts in place; the same variables are both input and output.
                    WindowToLogical(rect, window->logical.width, window->logical.height, x, y, x, y);
                }
                input.SetMousePosition(x, y);
                return 0;
            }
            // Button indices are 0 for left, 1 for right and 2 for middle.
            case WM_LBUTTONDOWN: input.SetMouseButton(0, true); return 0;
            case WM_LBUTTONUP: input.SetMouseButton(0, false); return 0;
            case WM_RBUTTONDOWN: input.SetMouseButton(1, true); return 0;
            case WM_RBUTTONUP: input.SetMouseButton(1, false); return 0;
            case WM_MBUTTONDOWN: input.SetMouseButton(2, true); return 0;
            case WM_MBUTTONUP: input.SetMouseButton(2, false); return 0;
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    // WM_CHAR brings UTF-16 units: a surrogate pair arrives as two messages.
    void AddCharacter(wchar_t unit, InputState& input) {
        // A high surrogate is held until its low half arrives in the next WM_CHAR.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate = unit;
            return;
        }
        std::wstring text;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate with no high one before it is dropped.
            if (highSurrogate == 0) return;
            text = {highSurrogate, unit};
        } else if (unit >= 0x20 && unit != 0x7F) {  // Backspace, Enter, Escape... are keys, not text
            text = {unit};
        }
        // Any unit other than a high surrogate ends a pending pair, so a high surrogate followed
        // by anything but a low one is lost.
        highSurrogate = 0;
        if (!text.empty()) input.AddText(NarrowText(text));
    }

    // A square icon of side x side, the image fitted in and centred: a 32-bit
    // top-down colour bitmap with straight alpha and an all-clear mask.
    static HICON MakeIcon(const IconImage& image, int side) {
        // A system metric of zero or less falls back to 32 pixels.
        if (side <= 0) side = 32;
        const IconImage fitted = FitIcon(image, side);
        // If fitting yields an empty image, no icon is made.
        if (fitted.width <= 0 || fitted.height <= 0) return nullptr;
        BITMAPV5HEADER header{};
        header.bV5Size = sizeof header;
        header.bV5Width = side;
        // A negative height makes the rows top-down, matching the order in which the pixels are
        // copied.
        header.bV5Height = -side;
        header.bV5Planes = 1;
        header.bV5BitCount = 32;
        header.bV5Compression = BI_BITFIELDS;
        // With these masks each 32-bit word is read as 0xAARRGGBB, and the image's pixels are
        // copied in that form unchanged.
        header.bV5RedMask = 0x00FF0000;
        header.bV5GreenMask = 0x0000FF00;
        header.bV5BlueMask = 0x000000FF;
        header.bV5AlphaMask = 0xFF000000;
        void* bits = nullptr;
        const HDC screen = GetDC(nullptr);
        const HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        if (color == nullptr || bits == nullptr) {
            if (color != nullptr) DeleteObject(color);
            return nullptr;
        }
        auto* out = static_cast<std::uint32_t*>(bits);
        // The cleared border around the fitted image is fully transparent.
        std::fill_n(out, static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0u);
        // Centring example: with side 32 and a fitted image 32 by 20, left is 0 and top is 6.
        const int left = (side - fitted.width) / 2;
        const int top = (side - fitted.height) / 2;
        for (int y = 0; y < fitted.height; ++y) {
            std::copy_n(fitted.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fitted.width),
                        fitted.width, out + static_cast<std::size_t>(top + y) * static_cast<std::size_t>(side) + left);
        }
        // Monochrome rows are padded to 16 bits; zero means "draw the colour bitmap".
        const std::vector<std::uint8_t> clear(static_cast<std::size_t>((side + 15) / 16 * 2) * static_cast<std::size_t>(side), 0);
        // For side 32 each row is (32 + 15) / 16 * 2 = 4 bytes, 128 bytes in all.
        const HBITMAP mask = CreateBitmap(side, side, 1, 1, clear.data());
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = color;
        // The system copies the bitmaps into the icon, so both are deleted whether or not the icon
        // was made.
        const HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
        DeleteObject(color);
        if (mask != nullptr) DeleteObject(mask);
        return icon;
    }

    HWND hwnd = nullptr;
    // Owned here: they are freed when replaced and in the destructor.
    HICON icons[2] = {nullptr, nullptr};  // big, small
    XInputPads pads;
    std::optional<VirtualGamepads> virtualPads;
    // Only used by the scripted pads, as their frame number.
    long framesPumped = 0;
    bool fullscreen = false;
    ScaleMode scaleMode = ScaleMode::None;
    // Only meaningful while scaleMode is not None; SetScaling keeps both sides at least 1.
    ClientSize logical;
    bool fullscreenToggle = false;
    bool cursorVisible = true;
    // Starts true and then follows WM_SETFOCUS and WM_KILLFOCUS.
    bool focused = true;
    // Zero means no high surrogate is waiting.
    wchar_t highSurrogate = 0;
    // The style and placement saved on entering fullscreen, restored on leaving it.
    LONG windowedStyle = 0;
    WINDOWPLACEMENT windowedPlacement{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Set by WM_CLOSE or WM_DESTROY and never cleared; PumpMessages returns its inverse.
    bool closeRequested = false;
    InputState& inputState;
};

}  // namespace

// The caller owns the window and must call Create before anything else.
std::unique_ptr<Window> CreatePlatformWindow(InputState& input) { return std::make_unique<Win32Window>(input); }

// Binds the window to the InputState returned by ProcessInputState.
std::unique_ptr<Window> CreatePlatformWindow() { return CreatePlatformWindow(ProcessInputState()); }

}  // namespace Quorvane
