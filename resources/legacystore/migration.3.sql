-- Upgrade 3 of the previous version's store. Safe to run on a store that already has
-- everything it adds: existing tables, columns and indexes are left as they are.
CREATE INDEX IF NOT EXISTS field_value_form_entry_id_index ON field_value (form_entry_id);
CREATE INDEX IF NOT EXISTS field_value_field_id_index ON field_value (field_id);
CREATE INDEX IF NOT EXISTS form_entry_form_id_index ON form_entry (form_id);
CREATE INDEX IF NOT EXISTS field_form_id_index ON field (form_id);
CREATE INDEX IF NOT EXISTS x_field_form_entry_from_index ON x_field_form_entry (link_from_field_id, link_from_form_entry_id);
CREATE INDEX IF NOT EXISTS x_field_form_entry_to_index ON x_field_form_entry (form_entry_id);
