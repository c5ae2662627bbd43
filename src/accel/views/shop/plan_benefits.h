#pragma once

// What a plan includes, drawn: a benefit row (a round check or cross mark
// and the text), the short preview box of a plan card, and the benefit
// sheet that a card's "查看完整权益" opens. The sheet shows the values taken
// when it opens; its "立即订阅" closes it, then hands the plan to the caller.
//
//   auto* box = new PlanFeaturePreview(plancontent::previewOf(plan));
//   showPlanDetailSheet(page, {plan, chosenEntry, ports.images,
//                              [this](const ApiJson& plan) { showPurchaseDialog(plan); }});

#include "accel/api/api_response.h"
#include "accel/views/shop/plan_content.h"

#include <QFuture>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace tessarin {

class ImageCache;

struct PlanBenefitStyle {
    static constexpr int previewHeight = 82;
    static constexpr int previewLines = 3;
    static constexpr int mark = 18;
    static constexpr int markGap = 8;
    static constexpr int rowGap = 8;
    static constexpr int pixelSize = 13;
    static constexpr double lackingOpacity = 0.6;
    static constexpr double greenTintDark = 0.16;
    static constexpr double greenTintLight = 0.1;
    static constexpr double redTint = 0.1;
    static constexpr QRgb green = 0xFF10B981;
    static constexpr QRgb red = 0xFFEF4444;
    // Parts of the window's height the sheet opens at and can be dragged between.
    static constexpr double openExtent = 0.78;
    static constexpr double minExtent = 0.45;
    static constexpr double maxExtent = 0.92;
    static constexpr double htmlLineHeight = 1.45;
    static constexpr int htmlParagraphGap = 8;
    static constexpr int padding = 20;
    static constexpr double radius = 24;
};

// One benefit: the mark, then the text in featureText (at 60 % when the
// plan lacks it); one line cut with an ellipsis, or wrapping.
class PlanFeatureRow final : public QWidget {
    Q_OBJECT
public:
    PlanFeatureRow(PlanFeature feature, bool wrap, QWidget* parent = nullptr);
    [[nodiscard]] const PlanFeature& feature() const { return feature_; }
    [[nodiscard]] bool hasHeightForWidth() const override { return wrap_; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRect textRect(int width) const;
    PlanFeature feature_;
    bool wrap_;
};

// The card's preview, 82 high: the plain text (at most 3 lines), or two
// rows and the "+<n> 项…" line, or "暂无套餐说明".
class PlanFeaturePreview final : public QWidget {
    Q_OBJECT
public:
    explicit PlanFeaturePreview(const plancontent::Preview& preview, QWidget* parent = nullptr);
    [[nodiscard]] const plancontent::Preview& preview() const { return preview_; }
    // The lines the plain text shows (the last one cut when more follows).
    [[nodiscard]] QStringList plainLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    plancontent::Preview preview_;
};

struct PlanDetailArgs {
    ApiJson plan;
    // The plan's chosen period entry ("price" read); none: no price, and
    // "立即订阅" only closes.
    std::optional<ApiJson> chosenEntry;
    ImageCache* images = nullptr;
    std::function<void(const ApiJson& plan)> subscribe;
};

// The sheet's panel: head, "完整套餐权益" and the benefits, the two buttons.
class PlanDetailSheet final : public QWidget {
    Q_OBJECT
public:
    explicit PlanDetailSheet(PlanDetailArgs args, QWidget* parent = nullptr);

    // The part of the window's height it takes, kept between the limits.
    [[nodiscard]] double extent() const { return extent_; }
    void setExtent(double extent);
    [[nodiscard]] QScrollArea* list() const { return list_; }
    [[nodiscard]] QWidget* head() const { return head_; }
    // What the list shows: "html", "rows" or "none".
    [[nodiscard]] QString bodyKind() const { return bodyKind_; }
    [[nodiscard]] QString priceText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

signals:
    void extentChanged(double extent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();
    void subscribe();
    [[nodiscard]] int areaHeight() const;

    PlanDetailArgs args_;
    double extent_ = PlanBenefitStyle::openExtent;
    QWidget* head_;
    QLabel* price_ = nullptr;
    QScrollArea* list_;
    QString bodyKind_;
    std::optional<double> pressY_;
    double pressExtent_ = 0;
    bool closed_ = false;
};

// Opens the sheet on the root navigator of `context`; the answer comes when it closes.
QFuture<std::optional<QVariant>> showPlanDetailSheet(QWidget* context, PlanDetailArgs args);

}  // namespace tessarin
