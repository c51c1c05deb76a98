# Renames that give the object store, its query parameters, the picker's pill options and the
# answer service names of their own. Apply over the whole merged tree in one pass (GNU sed):
#   git ls-files -z '*.h' '*.cpp' '*.md' '*CMakeLists.txt' '*.cmake' | xargs -0 sed -E -i -f scripts/dev/renames.sed
# together with these steps that sed over every file must not do:
#   git mv app/src/isar_store.h app/src/object_store.h; git mv app/src/isar_store.cpp app/src/object_store.cpp
#   in app/src/components/ui/segmented_picker.{h,cpp}: s/\bSpec\b/Options/g
#   in app/src/core/llm_service.{h,cpp}: `namespace core {` -> `namespace answers {` (and its closing comment);
#     in llm_service.cpp name the helpers it keeps using in full: core::OrderedJsonWriter, core::unwrapCore,
#     core::CoreStreamException, core::detail::relay
# The record field `isarId` (and `readIsarId`, `isarIdProperty`, named after that field) keeps its name.
s/\bQuerySpec\b/QueryParams/g
s/\bPillOption::Spec\b/PillOption::Options/g
s/\bIsarDatabase\b/ObjectDatabase/g
s/\bopenIsarForUser\b/openObjectStoreForUser/g
s/\bresetIsarStoreForTesting\b/resetObjectStoreForTesting/g
s/\bisarSchemas\b/objectStoreSchemas/g
s/\bisar_store\b/object_store/g
s/\bcore::(LlmService|llmService|SummarizeException|StateError|ResponseOptions|ProxyTokenSource|setProxyTokenSource|currentProxyToken|summarizeText|summarizeDocumentFile|failureText|kNotSignedInToProxy|kNotSignedIn)\b/answers::\1/g
