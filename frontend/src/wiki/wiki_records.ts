// What the wiki commands answer, as the panel reads it (keys in the
// program's order; every path is a full path).

export interface WikiListEntry {
  name: string;
  path: string;
  is_dir: boolean;
}

export interface WikiSearchHit {
  path: string;
  matching_lines: number[];
  preview: string;
}

export interface WikiBacklink {
  source_path: string;
  source_line: number;
  target_id: string;
  context: string;
}

export interface WikiBlockInfo {
  id: string;
  path: string;
  line: number;
  content_preview: string;
}

export interface WikiRawFile {
  name: string;
  path: string;
  size: number;
  modified: number; // seconds since 1970
}

export interface WikiStats {
  total_pages: number;
  daily_notes: number;
  concepts: number;
  sources: number;
  pages: number;
  raw_files: number;
  total_block_ids: number;
  needs_compilation: boolean;
}
