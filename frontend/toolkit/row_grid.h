// A grid of rows of controls that scrolls by whole rows: each row is a
// borderless frame whose controls a row factory builds, and the rows are
// addressed by index, their controls by column. A header row of bordered
// headings stays above the rows; fixed rows (a drum row, a master row) sit
// wherever the window puts them, outside the scrolling, and carry the indices
// after the scrolled rows. The scroll bar's value is the first row shown.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QScrollBar;

namespace nw {

// Where the scrolled rows lie inside the grid, in twips (by default as in the
// ensemble editor: eight rows of 495 twips, 480 apart, from 600 down).
struct RowGridGeometry {
    int rowLeft = 120;
    int firstRowTop = 600;
    int rowPitch = 480;
    int rowWidth = 9255;
    int rowHeight = 495;
    int visibleRows = 8;
};

class RowGrid : public QWidget {
    Q_OBJECT
  public:
    // Builds the controls of one row as children of its frame, places them
    // (twips, inside the frame) and returns them in column order; a column
    // the row lacks is nullptr.
    using RowFactory = std::function<std::vector<QWidget*>(int row, QWidget* frame)>;

    explicit RowGrid(QWidget* parent = nullptr);

    void SetGeometryOfRows(const RowGridGeometry& geometry);
    // The object name of the row frames built from now on ("fraGrid"); each carries its row index.
    void SetRowFrameName(const QString& name) { rowFrameName_ = name; }
    const RowGridGeometry& GeometryOfRows() const { return geometry_; }

    // A centred, bordered heading above a column (twips, inside the grid).
    QLabel* AddHeading(const QString& caption, int left, int top, int width, int height);
    const std::vector<QLabel*>& Headings() const { return headings_; }

    // Builds the scrolled rows 0 .. count - 1 (replacing any built before) and shows the first ones.
    void BuildRows(int count, const RowFactory& factory);
    // Builds a row that does not scroll, in `container` at a twips rectangle; returns its index.
    int AddFixedRow(QWidget* container, int left, int top, int width, int height, const RowFactory& factory);

    int ScrolledRows() const { return scrolled_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    QWidget* Row(int row) const;
    QWidget* Cell(int row, int column) const;
    template <typename T> T* CellAs(int row, int column) const { return qobject_cast<T*>(Cell(row, column)); }
    // One column's controls, row by row (nullptr where a row lacks it).
    std::vector<QWidget*> Column(int column) const;
    // The row holding a control (the control itself or one inside it), or -1.
    int RowOf(const QWidget* control) const;

    // The scroll bar, its range 0 to the rows that do not fit; placed by the window (twips).
    QScrollBar* ScrollBar() const { return scrollBar_; }
    void PlaceScrollBar(int left, int top, int width, int height);
    int TopRow() const;
    void SetTopRow(int row);
    // Shows the scrolled rows that fit from the scroll bar's value on, each at its place, and hides the
    // others.
    void ScrollGrid();

  signals:
    // After the rows have been placed for a new scroll bar value.
    void Scrolled(int topRow);

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    struct RowEntry {
        QWidget* frame;
        std::vector<QWidget*> cells;
    };
    QWidget* MakeFrame(QWidget* container, int row);

    RowGridGeometry geometry_;
    std::vector<QLabel*> headings_;
    std::vector<RowEntry> rows_;
    int scrolled_ = 0;
    QString rowFrameName_;
    QScrollBar* scrollBar_;
};

} // namespace nw
