# Drops the paragraph macros that scdoc writes around section headings and
# between consecutive paragraphs, and moves the one it writes at the end of
# an indented block to after the block. roff renders the page the same;
# linters warn about every empty paragraph, which would bury real warnings.
function is_para(l) { return l == ".P" || l == ".PP" }
function is_heading(l) { return l ~ /^\.(TH|SH|SS)( |$)/ }
{
  if (have && is_para(held)) {
    if ($0 == ".RE") { print; last = $0; next }
    if (is_para($0) || is_heading($0) || is_heading(last)) { held = $0; next }
  }
  if (have) { print held; last = held }
  held = $0
  have = 1
}
END {
  if (have && !is_para(held)) print held
}
