#pragma once

#include <QPoint>
#include <QRect>

class QPainter;
class QWidget;

// The maker's small line mark in the footer, beside the two labels of the maker's short name. Placed from
// the left and top of `Label_Qwelt_1` in the coordinates of the window it is drawn on.
QPoint FooterMarkOrigin(const QWidget* labelQwelt1, const QWidget* window);
// The area the mark covers, for asking the window to repaint it.
QRect FooterMarkRect(QPoint origin);
// Draws in black with the painter's own pen width and style.
void DrawFooterMark(QPainter& painter, QPoint origin);
