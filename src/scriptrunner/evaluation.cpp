#include "scriptrunner/evaluation.h"

#include "common/nesting_depth.h"

extern "C" {
#include <quickjs.h>
}

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tessarin::scriptrunner {
namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gMemoryRefused = 0;

struct Deadline {
    Clock::time_point at;
    bool hit = false;
};

int interruptWhenLate(JSRuntime*, void* opaque) {
    auto* deadline = static_cast<Deadline*>(opaque);
    if (Clock::now() < deadline->at) return 0;
    deadline->hit = true;
    return 1;
}

// The engine's allocator with its limit, noting when it refused memory: an
// engine out of memory may not manage to build its own error value.
constexpr std::size_t kOverhead = 8;

void* limitedMalloc(JSMallocState* s, size_t size) {
    if (s->malloc_size + size > s->malloc_limit) {
        gMemoryRefused = 1;
        return nullptr;
    }
    void* p = std::malloc(size);
    if (!p) {
        gMemoryRefused = 1;
        return nullptr;
    }
    ++s->malloc_count;
    s->malloc_size += malloc_usable_size(p) + kOverhead;
    return p;
}

void limitedFree(JSMallocState* s, void* p) {
    if (!p) return;
    --s->malloc_count;
    s->malloc_size -= malloc_usable_size(p) + kOverhead;
    std::free(p);
}

void* limitedRealloc(JSMallocState* s, void* p, size_t size) {
    if (!p) return size == 0 ? nullptr : limitedMalloc(s, size);
    if (size == 0) {
        limitedFree(s, p);
        return nullptr;
    }
    const std::size_t old = malloc_usable_size(p);
    if (size > old && s->malloc_size + (size - old) > s->malloc_limit) {
        gMemoryRefused = 1;
        return nullptr;
    }
    void* grown = std::realloc(p, size);
    if (!grown) {
        gMemoryRefused = 1;
        return nullptr;
    }
    s->malloc_size = s->malloc_size - old + malloc_usable_size(grown);
    return grown;
}

size_t usableSize(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

const JSMallocFunctions kLimitedAllocator{limitedMalloc, limitedFree, limitedRealloc, usableSize};

struct RuntimeDeleter {
    void operator()(JSRuntime* rt) const { JS_FreeRuntime(rt); }
};
struct ContextDeleter {
    void operator()(JSContext* ctx) const { JS_FreeContext(ctx); }
};

// Owns one value of a context.
class Value {
public:
    Value(JSContext* ctx, JSValue value) : ctx_(ctx), value_(value) {}
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { JS_FreeValue(ctx_, value_); }
    [[nodiscard]] JSValueConst get() const { return value_; }

private:
    JSContext* ctx_;
    JSValue value_;
};

std::string toText(JSContext* ctx, JSValueConst value) {
    const char* text = JS_ToCString(ctx, value);
    if (!text) return "unprintable error";
    std::string out(text);
    JS_FreeCString(ctx, text);
    return out;
}

// The pending exception's text: "ReferenceError: ..." for errors, the value's
// own text for anything else a script throws.
std::string takeException(JSContext* ctx) {
    Value exception(ctx, JS_GetException(ctx));
    std::string text = toText(ctx, exception.get());
    // A thrown object without a useful text form: say what it holds.
    if (text == "[object Object]") {
        Value json(ctx, JS_JSONStringify(ctx, exception.get(), JS_UNDEFINED, JS_UNDEFINED));
        if (JS_IsString(json.get())) text = toText(ctx, json.get());
        else JS_FreeValue(ctx, JS_GetException(ctx));
    }
    return text;
}

const char* kindOf(JSContext* ctx, JSValueConst value) {
    if (JS_IsNull(value)) return "null";
    if (JS_IsUndefined(value)) return "undefined";
    if (JS_IsString(value)) return "a text";
    if (JS_IsNumber(value)) return "a number";
    if (JS_IsBool(value)) return "a boolean";
    if (JS_IsFunction(ctx, value)) return "a function";
    if (JS_IsArray(ctx, value) > 0) return "a list";
    return "a value without a data form";
}

enum class Walk { ok, tooDeep, exception };

// The engine's JSON.stringify recurses without a stack check, so the depth of
// what it will see is measured first, to the same bound the application
// reads outside JSON with.
Walk checkDepth(JSContext* ctx, JSValueConst value, std::size_t depth) {
    if (!JS_IsObject(value) || JS_IsFunction(ctx, value)) return Walk::ok;
    if (depth > kMaxNestingDepth) return Walk::tooDeep;
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
        return Walk::exception;
    Walk out = Walk::ok;
    for (uint32_t i = 0; i < count && out == Walk::ok; ++i) {
        JSValue child = JS_GetProperty(ctx, value, names[i].atom);
        if (JS_IsException(child)) {
            out = Walk::exception;
        } else {
            out = checkDepth(ctx, child, depth + 1);
            JS_FreeValue(ctx, child);
        }
    }
    for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
    return out;
}

// How deep a value JSON.stringify may see inside a script: the engine's own
// stringify recurses in C without checking its stack, so a deeper value would
// end the runner on a fault instead of giving the script an error. Bounded by
// the engine's stack limit and by the stack the process really has, with
// room for the deepest frames seen.
std::size_t stringifyDepthLimit(std::size_t stackBytes) {
    std::size_t real = std::size_t{8} << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        real = static_cast<std::size_t>(limit.rlim_cur);
    return std::max(kMaxNestingDepth, std::min(stackBytes / 256, real / 1024));
}

// The depth of a value as JSON.stringify would walk it (own enumerable
// properties, getters run), without recursion and stopping at the limit. A
// value that contains itself is left for the engine to report.
Walk walkDepth(JSContext* ctx, JSValueConst root, std::size_t limit) {
    struct Frame {
        JSValue object;
        JSPropertyEnum* names = nullptr;
        uint32_t count = 0;
        uint32_t next = 0;
    };
    std::vector<Frame> stack;
    std::unordered_set<void*> onPath;
    const auto release = [&](Frame& frame) {
        for (uint32_t i = 0; i < frame.count; ++i) JS_FreeAtom(ctx, frame.names[i].atom);
        js_free(ctx, frame.names);
        onPath.erase(JS_VALUE_GET_PTR(frame.object));
        JS_FreeValue(ctx, frame.object);
    };
    // Takes ownership of the value.
    const auto enter = [&](JSValue value) {
        if (!JS_IsObject(value) || JS_IsFunction(ctx, value) || onPath.count(JS_VALUE_GET_PTR(value))) {
            JS_FreeValue(ctx, value);
            return Walk::ok;
        }
        if (stack.size() >= limit) {
            JS_FreeValue(ctx, value);
            return Walk::tooDeep;
        }
        Frame frame{value};
        if (JS_GetOwnPropertyNames(ctx, &frame.names, &frame.count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) <
            0) {
            JS_FreeValue(ctx, value);
            return Walk::exception;
        }
        onPath.insert(JS_VALUE_GET_PTR(value));
        stack.push_back(frame);
        return Walk::ok;
    };
    Walk out = enter(JS_DupValue(ctx, root));
    while (out == Walk::ok && !stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.count) {
            release(top);
            stack.pop_back();
            continue;
        }
        const JSValue child = JS_GetProperty(ctx, top.object, top.names[top.next++].atom);
        if (JS_IsException(child)) {
            out = Walk::exception;
            break;
        }
        out = enter(child);
    }
    while (!stack.empty()) {
        release(stack.back());
        stack.pop_back();
    }
    return out;
}

// JSON.stringify as the script sees it: the engine's own, after the depth
// of its value was checked. Data: the engine's function and the limit.
JSValue boundedStringify(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int, JSValue* data) {
    uint32_t limit = 0;
    JS_ToUint32(ctx, &limit, data[1]);
    if (argc > 0) {
        switch (walkDepth(ctx, argv[0], limit)) {
            case Walk::ok: break;
            case Walk::exception: return JS_EXCEPTION;
            case Walk::tooDeep:
                return JS_ThrowRangeError(ctx, "JSON.stringify: the value is nested deeper than %u levels", limit);
        }
    }
    return JS_Call(ctx, data[0], self, argc, argv);
}

// Puts the bounded stringify in place of the engine's; false when that failed.
bool boundStringify(JSContext* ctx, std::size_t limit) {
    Value global(ctx, JS_GetGlobalObject(ctx));
    Value json(ctx, JS_GetPropertyStr(ctx, global.get(), "JSON"));
    Value original(ctx, JS_GetPropertyStr(ctx, json.get(), "stringify"));
    if (!JS_IsFunction(ctx, original.get())) return false;
    JSValue data[2] = {original.get(), JS_NewUint32(ctx, static_cast<uint32_t>(limit))};
    JSValue bounded = JS_NewCFunctionData(ctx, boundedStringify, 3, 0, 2, data);
    if (JS_IsException(bounded)) return false;
    return JS_SetPropertyStr(ctx, json.get(), "stringify", bounded) >= 0;
}

class Evaluation {
public:
    explicit Evaluation(const EvaluationLimits& limits) : deadline_{Clock::now() + limits.timeout} {
        runtime_.reset(JS_NewRuntime2(&kLimitedAllocator, nullptr));
        if (!runtime_) return;
        JS_SetMemoryLimit(runtime_.get(), limits.memoryBytes);
        JS_SetMaxStackSize(runtime_.get(), limits.stackBytes);
        JS_SetInterruptHandler(runtime_.get(), interruptWhenLate, &deadline_);
        context_.reset(JS_NewContext(runtime_.get()));
        if (context_ && !boundStringify(context_.get(), stringifyDepthLimit(limits.stackBytes))) context_.reset();
    }

    Outcome run(const std::string& program) {
        if (!context_) return failure("script engine failed: the engine could not start");
        JSContext* ctx = context_.get();
        Value result(ctx, JS_Eval(ctx, program.c_str(), program.size(), "<script>", JS_EVAL_TYPE_GLOBAL));
        if (JS_IsException(result.get())) return pendingFailure();
        if (!JS_IsObject(result.get()) || JS_IsFunction(ctx, result.get()) || JS_IsArray(ctx, result.get()) > 0) {
            return failure(std::string("type error: main returned ") + kindOf(ctx, result.get()) +
                           ", not a map of text keys");
        }
        {
            // A promise (an async main) would turn into "{}": the script's work would be lost.
            Value then(ctx, JS_GetPropertyStr(ctx, result.get(), "then"));
            if (JS_IsException(then.get())) return pendingFailure();
            if (JS_IsFunction(ctx, then.get())) {
                return failure("type error: main returned a promise; an async main is not supported, "
                               "return the configuration itself");
            }
        }
        switch (checkDepth(ctx, result.get(), 1)) {
            case Walk::ok: break;
            case Walk::exception: return pendingFailure();
            case Walk::tooDeep:
                return failure("type error: main returned a value nested deeper than " +
                               std::to_string(kMaxNestingDepth) + " levels, or one that contains itself");
        }
        Value json(ctx, JS_JSONStringify(ctx, result.get(), JS_UNDEFINED, JS_UNDEFINED));
        if (JS_IsException(json.get())) return pendingFailure();
        if (!JS_IsString(json.get())) return failure("type error: main returned a value without a data form");
        std::size_t length = 0;
        const char* text = JS_ToCStringLen(ctx, &length, json.get());
        if (!text) return pendingFailure();
        Outcome out{Outcome::Kind::result, std::string(text, length)};
        JS_FreeCString(ctx, text);
        return out;
    }

private:
    Outcome failure(std::string text) const {
        if (deadline_.hit) return {Outcome::Kind::timeout, {}};
        if (gMemoryRefused) return {Outcome::Kind::memory, {}};
        return {Outcome::Kind::error, std::move(text)};
    }

    Outcome pendingFailure() {
        if (deadline_.hit || gMemoryRefused) return failure({});
        return failure(takeException(context_.get()));
    }

    Deadline deadline_;
    std::unique_ptr<JSRuntime, RuntimeDeleter> runtime_;
    std::unique_ptr<JSContext, ContextDeleter> context_;
};

}  // namespace

Outcome evaluate(const std::string& program, const EvaluationLimits& limits) {
    Evaluation evaluation(limits);
    return evaluation.run(program);
}

bool memoryWasRefused() { return gMemoryRefused != 0; }

}  // namespace tessarin::scriptrunner
