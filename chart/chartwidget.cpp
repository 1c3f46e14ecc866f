#include "chartwidget.h"

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {}
