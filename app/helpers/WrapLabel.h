#pragma once

#include <QLabel>

#include <array>

// A label that word-wraps its plain text and remembers the last heights it
// was asked for. A nest of layouts asks a wrapping label for its height at
// the same few widths again and again while a page is laid out, and each
// answer lays the text out anew; the label answers from what it measured as
// long as nothing that the height depends on has changed.
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    struct Entry {
        int width = -1;
        int height = 0;
    };
    void _forget() const;

    // What the remembered heights were measured for.
    mutable QString _text;
    mutable int _margin = 0;
    mutable int _indent = -1;
    mutable bool _wrap = true;
    mutable std::array<Entry, 4> _heights{};
    mutable size_t _next = 0;
};
