# Assembles the built-in package tree and the stand-in's image tool release from the files
# actually built, so the manifest cannot disagree with what is carried.
# Run as: cmake -DIMAGE=tool.exe -DIMAGE_VERSION=x.y.z -DNEXT=next.exe -DNEXT_VERSION=x.y.z
#   -DMODELS=models-package.json -DSCRIPT=models.ps1 -DOFFICIAL=official-models.json -DOUT=dir
#   -P tool_packages.cmake
function(image_release file version out_var)
  file(SIZE "${file}" size)
  file(SHA256 "${file}" digest)
  set(name "veltrano-pictavo-tool-v${version}-windows-amd64.exe")
  set(${out_var} "{\"version\":\"${version}\",\"path\":\"releases/v${version}/${name}\",\"sha256\":\"${digest}\",\"size\":${size}}" PARENT_SCOPE)
  set(${out_var}_NAME "${name}" PARENT_SCOPE)
  set(${out_var}_SIZE "${size}" PARENT_SCOPE)
  set(${out_var}_SHA256 "${digest}" PARENT_SCOPE)
endfunction()

file(READ "${MODELS}" models_json)
string(JSON model_count GET "${models_json}" model_count)
string(JSON script_digest GET "${models_json}" models_script_sha256)
file(SHA256 "${SCRIPT}" actual_digest)
if(NOT actual_digest STREQUAL script_digest)
  message(FATAL_ERROR "models-package.json describes another models.ps1")
endif()

image_release("${IMAGE}" "${IMAGE_VERSION}" image_release_json)
set(packages "${OUT}/packages")
file(MAKE_DIRECTORY "${packages}")
file(COPY_FILE "${IMAGE}" "${packages}/image-tool.exe" ONLY_IF_DIFFERENT)
file(COPY_FILE "${SCRIPT}" "${packages}/models.ps1" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OFFICIAL}" "${packages}/official-models.json" ONLY_IF_DIFFERENT)
string(JSON models_compact GET "${models_json}" models)
file(WRITE "${packages}/release.json.tmp"
  "{\"image\":${image_release_json},\"models\":${models_compact},\"model_count\":${model_count},\"models_script_sha256\":\"${script_digest}\"}\n")
file(COPY_FILE "${packages}/release.json.tmp" "${packages}/release.json" ONLY_IF_DIFFERENT)
file(REMOVE "${packages}/release.json.tmp")

# The newer online build the stand-in serves, and its manifest.
image_release("${NEXT}" "${NEXT_VERSION}" next_release_json)
set(site "${OUT}/site/install/veltrano-pictavo-tool")
file(MAKE_DIRECTORY "${site}/releases/v${NEXT_VERSION}")
file(COPY_FILE "${NEXT}" "${site}/releases/v${NEXT_VERSION}/${next_release_json_NAME}" ONLY_IF_DIFFERENT)
# The image manifest names the version once and the file per platform.
file(WRITE "${site}/latest.json"
  "{\"version\":\"${NEXT_VERSION}\",\"files\":{\"windows/amd64\":{\"path\":\"releases/v${NEXT_VERSION}/${next_release_json_NAME}\",\"sha256\":\"${next_release_json_SHA256}\",\"size\":${next_release_json_SIZE}}}}\n")
