#pragma once

#include "chart/chartpicture.h"
#include "chart/rebuild.h"
#include "platform/dialogs.h"
#include "platform/tcolor.h"

#include <cstdint>

// State of the chart subsystem that the window owns.
struct ChartState {
    // One colour dialog serves the three swatches: it opens with the colour it last returned in this
    // run (black before the first choice), never with the swatch's own colour.
    std::uint32_t ColorDialogColor = clBlack;
    // The picture dialog keeps the operator's filter choice between uses. BMP first, as it always was;
    // the picture takes the format of the name's extension.
    SaveDialogSpec PictureDialog{QStringLiteral("Выбор файла для сохранения графиков"), PictureDialogFilter(),
                                 QStringLiteral("bmp"), 1};
    // A dialog or message of the picture and colour handlers is open; timers keep running under it, and
    // none of them may open a second one on top.
    bool Busy = false;
    // A record adds one line to a list of up to 10^5: the rebuild parses only what is new.
    ChartRebuilder Rebuilder;
};
