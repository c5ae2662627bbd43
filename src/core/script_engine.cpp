#include "core/script_engine.h"

extern "C" {
#include <quickjs.h>
}

#include <malloc.h>

#include <cstdlib>
#include <memory>

namespace tessarin {
namespace {

using Clock = std::chrono::steady_clock;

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

bool* refusedFlag(JSMallocState* s) { return static_cast<bool*>(s->opaque); }

void* limitedMalloc(JSMallocState* s, size_t size) {
    if (s->malloc_size + size > s->malloc_limit) {
        *refusedFlag(s) = true;
        return nullptr;
    }
    void* p = std::malloc(size);
    if (!p) {
        *refusedFlag(s) = true;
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
        *refusedFlag(s) = true;
        return nullptr;
    }
    void* grown = std::realloc(p, size);
    if (!grown) {
        *refusedFlag(s) = true;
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

}  // namespace

Json handleEvaluate(const std::string& scriptText, Json& config, const ScriptLimits& limits) {
    if (!config.is_object()) throw ScriptError("type error: the configuration is not a map");
    auto providers = config.find("proxy-providers");
    if (providers == config.end() || providers->is_null()) config["proxy-providers"] = Json::object();

    std::string program;
    const std::string configText = config.dump(-1, ' ', false, Json::error_handler_t::replace);
    program.reserve(scriptText.size() + configText.size() + 32);
    program += "      ";
    program += scriptText;
    program += "\n      main(";
    program += configText;
    program += ")\n    ";

    bool memoryRefused = false;
    std::unique_ptr<JSRuntime, RuntimeDeleter> runtime(JS_NewRuntime2(&kLimitedAllocator, &memoryRefused));
    if (!runtime) throw ScriptError("the script engine could not start");
    JS_SetMemoryLimit(runtime.get(), limits.memoryBytes);
    JS_SetMaxStackSize(runtime.get(), limits.stackBytes);
    Deadline deadline{Clock::now() + limits.timeout};
    JS_SetInterruptHandler(runtime.get(), interruptWhenLate, &deadline);
    std::unique_ptr<JSContext, ContextDeleter> context(JS_NewContext(runtime.get()));
    if (!context) throw ScriptError("the script engine could not start");
    JSContext* ctx = context.get();

    Value result(ctx, JS_Eval(ctx, program.c_str(), program.size(), "<script>", JS_EVAL_TYPE_GLOBAL));
    if (JS_IsException(result.get())) {
        std::string text = takeException(ctx);
        if (deadline.hit) throw ScriptError("script timed out");
        if (memoryRefused) throw ScriptError("script ran out of memory");
        throw ScriptError(text);
    }
    if (!JS_IsObject(result.get()) || JS_IsFunction(ctx, result.get()) || JS_IsArray(ctx, result.get()) > 0) {
        throw ScriptError(std::string("type error: main returned ") + kindOf(ctx, result.get()) +
                          ", not a map of text keys");
    }
    Value json(ctx, JS_JSONStringify(ctx, result.get(), JS_UNDEFINED, JS_UNDEFINED));
    if (JS_IsException(json.get())) {
        std::string text = takeException(ctx);
        if (deadline.hit) throw ScriptError("script timed out");
        if (memoryRefused) throw ScriptError("script ran out of memory");
        throw ScriptError(text);
    }
    if (!JS_IsString(json.get())) throw ScriptError("type error: main returned a value without a data form");
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, json.get());
    if (!text) throw ScriptError(takeException(ctx));
    Json out;
    try {
        out = Json::parse(text, text + length);
    } catch (const std::exception& e) {
        JS_FreeCString(ctx, text);
        throw ScriptError(std::string("type error: ") + e.what());
    }
    JS_FreeCString(ctx, text);
    if (!out.is_object()) throw ScriptError("type error: main returned a value that is not a map");
    return out;
}

}  // namespace tessarin
