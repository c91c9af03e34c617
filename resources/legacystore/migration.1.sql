-- Upgrade 1 of the previous version's store. Safe to run on a store that already has
-- everything it adds: existing tables, columns and indexes are left as they are.
CREATE TABLE IF NOT EXISTS form (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS field (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS form_entry (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS field_value (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE VIRTUAL TABLE IF NOT EXISTS field_value_fts3 USING fts3(id, field_id, form_id, form_entry_id, text_value, number_value, location_value);
CREATE TABLE IF NOT EXISTS category (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS pick_list (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS pick_list_value (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS form_search (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS layout (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS layout_item (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS app_info (id TEXT PRIMARY KEY NOT NULL, is_deleted INTEGER, date_modified REAL);
CREATE TABLE IF NOT EXISTS x_field_form_entry (link_from_field_id TEXT, link_from_form_entry_id TEXT, link_from_form_id TEXT, form_entry_id TEXT, date_modified REAL, is_deleted INTEGER);
