// Asks GDI where it draws a glyph and where it says the glyph's ink is, for a font file, at the pixel sizes
// of the station's labels. Qt's GDI font engine cuts each glyph's picture to the box GetGlyphOutline
// reports, so a glyph drawn outside that box disappears from the window.
//
//   x86_64-w64-mingw32-g++-posix -municode -static -o glyph-box.exe glyph-box.cpp -lgdi32
//   wine glyph-box.exe FONTFILE "FACE" [CHARACTERS]      (exit code 1 when some glyph leaves its box)
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

const int Side = 64;
const int Pen = 8;

// Columns, relative to the pen, that ExtTextOut inks for one glyph index.
bool InkColumns(HDC dc, const void* bits, WORD glyph, int& first, int& last) {
    RECT all{0, 0, Side, Side};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextAlign(dc, TA_BASELINE);
    ExtTextOutW(dc, Pen, Side / 2, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(&glyph), 1, nullptr);
    GdiFlush();
    const auto* pixel = static_cast<const unsigned char*>(bits);
    first = Side;
    last = -Side;
    for (int i = 0; i < Side * Side; ++i)
        if (pixel[i * 4] < 128) {
            first = std::min(first, i % Side - Pen);
            last = std::max(last, i % Side - Pen);
        }
    return last >= first;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: glyph-box FONTFILE FACE [CHARACTERS]\n");
        return 2;
    }
    if (!AddFontResourceExW(argv[1], FR_PRIVATE, nullptr)) {
        fwprintf(stderr, L"glyph-box: cannot load %ls\n", argv[1]);
        return 2;
    }
    const wchar_t* characters = argc > 3 ? argv[3] : L"IlHP";
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), Side, -Side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    SelectObject(dc, CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    int outside = 0;
    for (int pixels = 10; pixels <= 16; ++pixels) {
        HFONT font = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, argv[2]);
        HGDIOBJ before = SelectObject(dc, font);
        for (const wchar_t* c = characters; *c; ++c) {
            WORD glyph = 0;
            GetGlyphIndicesW(dc, c, 1, &glyph, 0);
            GLYPHMETRICS metrics{};
            const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
            GetGlyphOutlineW(dc, glyph, GGO_METRICS | GGO_GLYPH_INDEX, &metrics, 0, nullptr, &identity);
            const int boxFirst = metrics.gmptGlyphOrigin.x;
            const int boxLast = boxFirst + static_cast<int>(metrics.gmBlackBoxX) - 1;
            int first = 0, last = 0;
            const bool inked = InkColumns(dc, bits, glyph, first, last);
            const bool out = inked && (first < boxFirst || last > boxLast);
            outside += out;
            wprintf(L"%2d px '%lc': box columns %d..%d, ink %d..%d%ls\n", pixels, *c, boxFirst, boxLast,
                    first, last, out ? L"  OUTSIDE THE BOX" : L"");
        }
        SelectObject(dc, before);
        DeleteObject(font);
    }
    return outside ? 1 : 0;
}
