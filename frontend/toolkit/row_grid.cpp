/*
 * Keeps one list of rows, the first scrolled_ of them scrolling and the fixed ones after them, and
 * shows a window of the scrolled part. The scroll bar's value is the only record of the scroll
 * position: the wheel and SetTopRow change that value, and its signal runs ScrollGrid, which
 * moves, shows and hides the frames. Changes of geometry or of the rows call ScrollGrid directly.
 * SetRowFrameName and SetGeometryOfRows are best called before BuildRows, which uses both.
 */
#include "toolkit/row_grid.h"

#include "toolkit/twips.h"

#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace nw {

RowGrid::RowGrid(QWidget* parent) : QWidget(parent), scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    scrollBar_->setRange(0, 0);
    scrollBar_->setSingleStep(1);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { ScrollGrid(); });
}

void RowGrid::SetGeometryOfRows(const RowGridGeometry& geometry) {
    geometry_ = geometry;
    // At least one row stays visible, whatever the caller asks for.
    geometry_.visibleRows = std::max(1, geometry.visibleRows);
    // The highest value is the top row that still fills the view: 20 rows with 8 visible give 0 to
    // 12, and 5 rows give 0 to 0.
    scrollBar_->setRange(0, std::max(0, scrolled_ - geometry_.visibleRows));
    scrollBar_->setPageStep(geometry_.visibleRows);
    // Called outright, since an unchanged scroll bar value sends no signal and the rows would keep
    // their old places.
    ScrollGrid();
}

QLabel* RowGrid::AddHeading(const QString& caption, int left, int top, int width, int height) {
    auto* heading = new QLabel(caption, this);
    heading->setFrameShape(QFrame::Box);
    heading->setAlignment(Qt::AlignCenter);
    PlaceTwips(heading, left, top, width, height);
    headings_.push_back(heading);
    return heading;
}

QWidget* RowGrid::MakeFrame(QWidget* container, int row) {
    auto* frame = new QWidget(container);
    frame->setObjectName(rowFrameName_);
    frame->setProperty("nwIndex", row);
    return frame;
}

void RowGrid::BuildRows(int count, const RowFactory& factory) {
    // Fixed rows keep their places after the scrolled ones.
    std::vector<RowEntry> fixed(rows_.begin() + scrolled_, rows_.end());
    // Deleting a frame deletes the controls built inside it, so pointers got from Cell or Column
    // for scrolled rows end here. scrolled_ must still hold the old count.
    for (int i = 0; i < scrolled_; ++i)
        delete rows_[i].frame;
    rows_.clear();
    scrolled_ = std::max(0, count);
    for (int i = 0; i < scrolled_; ++i) {
        QWidget* frame = MakeFrame(this, i);
        PlaceTwips(frame, geometry_.rowLeft, geometry_.firstRowTop, geometry_.rowWidth, geometry_.rowHeight);
        rows_.push_back({frame, factory(i, frame)});
    }
    for (RowEntry& entry : fixed) {
        // Fixed rows keep their frames and controls but take new indices: with 8 scrolled rows
        // they start at 8, and after a rebuild with 12 they start at 12. An index kept from
        // AddFixedRow is then out of date.
        entry.frame->setProperty("nwIndex", RowCount());
        rows_.push_back(std::move(entry));
    }
    // The new frames are younger siblings and would otherwise lie above the scroll bar.
    scrollBar_->raise();
    scrollBar_->setPageStep(geometry_.visibleRows);
    scrollBar_->setRange(0, std::max(0, scrolled_ - geometry_.visibleRows));
    ScrollGrid();
}

int RowGrid::AddFixedRow(QWidget* container, int left, int top, int width, int height,
                         const RowFactory& factory) {
    const int index = RowCount();
    QWidget* frame = MakeFrame(container ? container : this, index);
    PlaceTwips(frame, left, top, width, height);
    rows_.push_back({frame, factory(index, frame)});
    return index;
}

QWidget* RowGrid::Row(int row) const {
    return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].frame : nullptr;
}

QWidget* RowGrid::Cell(int row, int column) const {
    // nullptr stands for an index out of range as well as for a column the row lacks, so callers
    // test for it in both cases.
    if (row < 0 || row >= RowCount() || column < 0) return nullptr;
    const std::vector<QWidget*>& cells = rows_[static_cast<std::size_t>(row)].cells;
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                           : nullptr;
}

std::vector<QWidget*> RowGrid::Column(int column) const {
    std::vector<QWidget*> cells;
    for (int row = 0; row < RowCount(); ++row)
        cells.push_back(Cell(row, column));
    return cells;
}

int RowGrid::RowOf(const QWidget* control) const {
    for (int row = 0; row < RowCount(); ++row) {
        const QWidget* frame = rows_[static_cast<std::size_t>(row)].frame;
        // A control nested deeper in the frame counts too; a null control matches no row.
        if (control == frame || (control && frame->isAncestorOf(control))) return row;
    }
    return -1;
}

void RowGrid::PlaceScrollBar(int left, int top, int width, int height) {
    PlaceTwips(scrollBar_, left, top, width, height);
}

int RowGrid::TopRow() const {
    return scrollBar_->value();
}

void RowGrid::SetTopRow(int row) {
    scrollBar_->setValue(row);
}

void RowGrid::ScrollGrid() {
    const int top = scrollBar_->value();
    for (int i = 0; i < scrolled_; ++i) {
        QWidget* frame = rows_[static_cast<std::size_t>(i)].frame;
        // The place counts from the first row shown. With top 3, row 5 has place 2 and, by the
        // default geometry, stands at 600 + 480 * 2 = 1560 twips.
        const int place = i - top;
        if (place >= 0 && place < geometry_.visibleRows) {
            PlaceTwips(frame, geometry_.rowLeft, geometry_.firstRowTop + geometry_.rowPitch * place,
                       geometry_.rowWidth, geometry_.rowHeight);
            frame->show();
        } else {
            frame->hide();
        }
    }
    emit Scrolled(top);
}

void RowGrid::wheelEvent(QWheelEvent* event) {
    // A notch (120) scrolls one row; what the rows' own controls leave reaches the grid.
    const int rows = event->angleDelta().y() / 120;
    // With nothing to scroll the event goes to the base class, which leaves it for the parent
    // widget.
    if (rows == 0 || scrollBar_->maximum() == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // A positive turn leads towards row 0: 240 at value 5 gives 3. The scroll bar keeps the result
    // within its range.
    scrollBar_->setValue(scrollBar_->value() - rows);
    event->accept();
}

} // namespace nw
